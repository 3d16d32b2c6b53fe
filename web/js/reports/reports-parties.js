// Stock value, statements by party, purchases and discount received, and the
// reports by salesman, refills due and by doctor.
(() => {
  const _in = Reports._in;
  const {
    NEAR, NOTHING, billKey, billNo, creditNotes, current, dateTime, dayTest, ddmmyyyy, debitNotes,
    emptyRow, esc, forget, frame, given, isObj, list, medId, momentOf, noteMoney, num, period,
    periodWords, plural, purchasesHeld, scheduleReader, signature, stampOf, store, text, tiles,
    timeOf, toast, upper,
  } = _in;

  // ---- Stock value, statement by party, purchase and discount received ----

  // The shelf at cost and at what a bill written now would charge for it.
  function stockValue(meds) {
    const rows = [];
    let cost = 0, fetch = 0, expired = 0, atMrp = 0;
    for (const m of list(meds).filter(isObj)) {
      const stock = num(Bill.stockOf(m));
      if (!(stock > 0)) continue;
      let c = 0, f = 0, printed = false;
      const batches = list(Bill.batchesOf(m)).filter(isObj);
      if (batches.length) {
        for (const b of batches) {
          const q = Bill.batchQty(b);
          const rate = Bill.shelfRate(b, m);
          const bc = q * (num(b.cost) > 0 ? num(b.cost) : num(m.purchasePrice));
          c += bc;
          f += q * (rate.rate > 0 ? rate.rate : Bill.batchMrp(b, m));
          if (!rate.own) printed = true;
          if (Bill.isExpired(b)) expired += bc;
        }
      } else {
        const rate = Bill.shelfRate(null, m);
        c = stock * num(m.purchasePrice);
        f = stock * (rate.rate > 0 ? rate.rate : num(m.mrp));
        if (!rate.own) printed = true;
      }
      if (printed) atMrp++;
      cost += c;
      fetch += f;
      rows.push({ med: m, stock, cost: c, fetch: f });
    }
    rows.sort((a, b) => b.cost - a.cost);
    return { rows, cost, fetch, expired, atMrp };
  }

  const STOCK_SHOWN = 200;
  function drawStock(pane) {
    const f = stockValue(_in.medicines);
    const records = new Map();
    const margin = f.fetch - f.cost;
    let note = '<b>If sold today</b> is the shelf at the rate a bill written now would charge — the trade rate in a wholesale shop, the printed price in a chemist\'s. It is deliberately NOT the MRP: a shop selling a ₹175 medicine at ₹90 does not hold ₹175 of anything, and a margin quoted against MRP is money nobody is going to see.';
    if (f.atMrp) note += ` ${f.atMrp} ${plural(f.atMrp, 'medicine has', 'medicines have')} no price of their own and are counted at MRP.`;
    const lines = f.rows.slice(0, STOCK_SHOWN).map((r, i) => {
      records.set('s' + i, r.med);
      return `<tr data-open="medicine" data-key="s${i}" tabindex="0"><td>${esc(r.med.name)}</td><td>${esc(text(r.med.rack).trim() || '—')}</td>`
        + `<td class="num">${esc(Money.qty(r.stock))}</td><td class="num">${esc(Money.money(r.cost))}</td><td class="num">${esc(Money.money(r.fetch))}</td></tr>`;
    });
    const body = tiles([['Medicines in stock', String(f.rows.length)], ['Value at cost', Money.money(f.cost)], ['If sold today', Money.money(f.fetch)],
      ['Margin in it', Money.money(margin), margin >= 0 ? 'good' : 'bad'], ['Expired stock', Money.money(f.expired), f.expired > NOTHING ? 'bad' : '']])
      + `<p class="rp-note">${note}</p>`
      + '<table class="rp-table"><thead><tr><th>Medicine</th><th>Rack</th><th class="num">Stock</th><th class="num">At cost</th>'
      + '<th class="num" title="At the rate a bill written now would charge">If sold</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(5, 'Nothing in stock.')) + '</tbody></table>'
      + (f.rows.length > STOCK_SHOWN ? `<p class="rp-note">Showing the ${STOCK_SHOWN} biggest by value, of ${f.rows.length}. The figures above cover all of them.</p>` : '');
    frame(pane, 'Stock value', 'What is on the shelf, and what it cost', body, { withRange: false, records, lines });
  }

  // The period's named customers: by phone when the bill has one, else by name.
  function partyRows(bills) {
    const by = new Map();
    const newest = list(bills).filter(isObj).slice().sort((a, b) => stampOf(b).at - stampOf(a).at);
    for (const b of newest) {
      const phone = text(b.customerPhone).trim();
      const name = text(b.customerName).trim();
      if (!phone && !name) continue;
      const key = phone ? 'p:' + phone : 'n:' + name.toLowerCase();
      let r = by.get(key);
      if (!r) { r = { key, name: name || phone, phone, bills: [], bought: 0, owed: 0, last: momentOf(b) }; by.set(key, r); }
      r.bills.push(b);
      r.bought += num(b.grandTotal);
      if (b.paymentMethod === 'credit') r.owed += Math.max(0, num(b.grandTotal) - num(b.creditPaid));
    }
    return [...by.values()].sort((a, b) => b.bought - a.bought);
  }

  function drawParty(pane, periodBills, notes, gone, o) {
    const inside = dayTest(period());
    // An opening balance is money owed from before: it belongs on the statement.
    const rows = partyRows(o.all.filter((b) => isObj(b) && inside(stampOf(b).day)));
    const records = new Map();
    const sum = (k) => rows.reduce((s, r) => s + r[k], 0);
    const owed = sum('owed');
    const lines = rows.map((r, i) => {
      records.set('c' + i, r);
      return `<tr data-open="party" data-key="c${i}" tabindex="0"><td><b>${esc(r.name || '—')}</b></td><td>${esc(r.phone || '—')}</td>`
        + `<td class="num">${r.bills.length}</td><td class="num">${esc(Money.money(r.bought))}</td>`
        + `<td class="num">${r.owed > NOTHING ? `<b class="bad">${esc(Money.money(r.owed))}</b>` : '—'}</td><td>${esc(ddmmyyyy(Dates.localDay(r.last)))}</td></tr>`;
    });
    const body = tiles([['Parties', String(rows.length)], ['They bought', Money.money(sum('bought'))], ['Still owed', Money.money(owed), owed > NOTHING ? 'bad' : 'good']])
      + '<table class="rp-table"><thead><tr><th>Party</th><th>Phone</th><th class="num">Bills</th><th class="num">Bought</th><th class="num">Owed</th><th>Last bill</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(6, 'No named customers in this period.')) + '</tbody></table>';
    // Without the directory the party's bills are shown here instead.
    const party = (r) => (typeof _in.handlers.party === 'function' ? _in.handlers.party({ name: r.name, phone: r.phone }) : drawPartyBills(pane, r));
    frame(pane, 'Statement by party', 'Click a customer for their own statement, bills and payments', body, { rows: rows.length, lines, records,
      opens: { party } });
  }

  function drawPartyBills(pane, r) {
    const records = new Map();
    const owed = r.owed;
    const lines = r.bills.map((b, i) => {
      records.set('b' + i, b);
      return `<tr data-open="bill" data-key="b${i}" tabindex="0"><td>${esc(billNo(b) || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(Money.payWords(b))}</td><td class="num">${esc(Money.money(b.gst))}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td></tr>`;
    });
    const body = tiles([['Bills', String(r.bills.length)], ['Bought', Money.money(r.bought)], ['Still owed', Money.money(owed), owed > NOTHING ? 'bad' : 'good']])
      + '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Payment</th><th class="num">GST</th><th class="num">Total</th></tr></thead>'
      + `<tbody data-lines></tbody></table>`;
    frame(pane, r.name || 'Party', r.phone || 'No phone on the bills', body, { back: 'All parties', records, lines });
  }

  const buyMoment = (p) => p.billDate || p.date || p.createdAt;
  const toPay = (p) => Math.max(0, num(p.grandTotal) - num(p.paidAmount));
  const buyId = (p) => text(p._id != null ? p._id : p.id);

  // The purchase bills: those already read, else the kept copy at once with
  // the server's read behind it, else the server's.
  async function buyingBills(onChange) {
    const S = NEAR.Suppliers();
    if (!S) return [];
    if (S.purchasesHeld()) return purchasesHeld();
    let kept = null;
    try { kept = await Shelf.last('purchases'); } catch { kept = null; }
    if (kept && list(kept.rows).length) {
      const was = signature(kept.rows);
      S.purchases().then((fresh) => { if (list(fresh).length && signature(fresh) !== was) onChange(); }, () => {});
      return list(kept.rows).filter(isObj);
    }
    return purchasesHeld();
  }

  function buyFigures(purchases, notes, inside) {
    const bills = purchases.filter((p) => !Money.isOpening(p) && inside(Dates.localDay(buyMoment(p))))
      .sort((a, b) => (timeOf(buyMoment(b)) || 0) - (timeOf(buyMoment(a)) || 0));
    const back = notes.filter((n) => inside(Dates.localDay(n.date || n.createdAt)));
    const S = NEAR.Suppliers();
    const sum = (f) => bills.reduce((s, p) => s + f(p), 0);
    return {
      bills, notes: back, sentBack: back.reduce((s, n) => s + noteMoney(n).value, 0),
      total: sum((p) => num(p.grandTotal)), gst: sum((p) => Money.purchaseGst(p)), paid: sum((p) => num(p.paidAmount)), due: sum(toPay),
      suppliers: new Set(bills.map((p) => S.nameOf(p).trim().toLowerCase()).filter(Boolean)).size,
      unnumbered: bills.filter((p) => !text(p.billNo).trim()).length,
    };
  }

  async function drawBuy(pane, o) {
    if (!o.quiet && !pane.childElementCount) pane.textContent = 'Reading the purchase bills…';
    const [purchases, notes] = await Promise.all([buyingBills(() => _in.quietRedraw()), debitNotes()]);
    if (!o.still()) return;
    const f = buyFigures(purchases, notes, dayTest(period()));
    const S = NEAR.Suppliers();
    const records = new Map();
    const lines = f.bills.map((p, i) => {
      records.set('p' + i, p);
      const due = toPay(p);
      const entered = Dates.localDay(p.createdAt);
      return `<tr data-open="purchase" data-key="p${i}" tabindex="0"><td>${esc(ddmmyyyy(Dates.localDay(buyMoment(p))))}</td>`
        + `<td>${esc(text(p.purchaseNo) || '—')}</td><td>${text(p.billNo).trim() ? esc(p.billNo) : '<span class="bad">not entered</span>'}</td>`
        + `<td><b>${esc(S.nameOf(p) || 'Supplier')}</b></td><td class="num">${list(p.items).length}</td>`
        + `<td class="num">${num(p.discount) ? esc(Money.money(p.discount)) : '—'}</td><td class="num">${esc(Money.money(Money.purchaseGst(p)))}</td>`
        + `<td class="num"><b>${esc(Money.money(p.grandTotal))}</b></td><td class="num">${esc(Money.money(p.paidAmount))}</td>`
        + `<td class="num">${due > NOTHING ? `<b class="bad">${esc(Money.money(due))}</b>` : '—'}</td><td>${esc(entered ? ddmmyyyy(entered) : '—')}</td></tr>`;
    });
    const t = [['Bills', String(f.bills.length)], ['Suppliers', String(f.suppliers)], ['Bought', Money.money(f.total)]];
    if (f.sentBack > NOTHING) t.push(['Sent back', Money.money(f.sentBack), 'bad'], ['Net bought', Money.money(f.total - f.sentBack), 'good']);
    t.push(['GST in it', Money.money(f.gst)], ['Paid', Money.money(f.paid), 'good'], ['Still to pay', Money.money(f.due), f.due > NOTHING ? 'bad' : 'good']);
    let body = tiles(t);
    if (f.notes.length) {
      body += `<p class="rp-note">${f.notes.length} debit ${plural(f.notes.length, 'note', 'notes')} in this period, ${esc(Money.money(f.sentBack))} of goods sent back. `
        + 'A purchase return is its own document, so it is not taken off the bill it came from — the bills below are what was bought, before anything went back.</p>';
    }
    body += '<table class="rp-table"><thead><tr><th>Date</th><th>Our no.</th><th>Bill no.</th><th>Supplier</th><th class="num">Items</th><th class="num">Discount</th>'
      + '<th class="num">GST</th><th class="num">Total</th><th class="num">Paid</th><th class="num">To pay</th><th>Entered</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(11, 'Nothing bought in this period.')) + '</tbody></table>';
    if (f.unnumbered) {
      const one = f.unnumbered === 1;
      body += `<p class="rp-note"><b>${f.unnumbered}</b> ${one ? 'bill' : 'bills'} went in without the distributor's bill number, so ${one ? 'it' : 'they'} cannot be matched against his statement. Open the row and type it in — it can be added afterwards.</p>`;
    }
    body += '<p class="rp-note">A row opens the bill it came from: which medicines, how many, at what rate. "Entered" is the day the bill was typed in here; the date beside it is the day the distributor\'s own bill carries.</p>';
    frame(pane, 'Purchase', 'What came in, and from whom', body, { rows: f.bills.length, lines, records,
      opens: { purchase: (p) => drawBuyBill(pane, p) } });
  }

  function drawBuyBill(pane, p) {
    const S = NEAR.Suppliers();
    const items = list(p.items).filter(isObj);
    const due = toPay(p);
    const back = items.filter((l) => l.returned).length;
    const who = S.nameOf(p);
    const dash = (v) => (num(v) ? esc(Money.money(v)) : '—');
    const lines = items.map((l, i) => {
      const disc = num(l.discountPercent) ? Money.qty(l.discountPercent) + '%' : num(l.discountAmount) ? Money.money(l.discountAmount) : '—';
      return `<tr><td>${i + 1}</td><td>${esc(text(l.productName || l.name))}${l.returned ? ' (returned)' : ''}</td><td>${esc(text(l.batchNo) || '—')}</td>`
        + `<td>${esc(Dates.expiryShow(l.expiryDate) || 'not recorded')}</td><td class="num">${esc(Money.qty(Money.purchasePaid(l, p)))} ${esc(text(l.unit))}</td>`
        + `<td class="num">${num(l.free) ? esc(Money.qty(l.free)) : '—'}</td><td class="num">${dash(l.mrp)}</td><td class="num">${esc(Money.money(l.unitPrice))}</td>`
        + `<td class="num">${esc(disc)}</td><td class="num"><b>${esc(Money.money(l.total))}</b></td></tr>`;
    });
    const body = tiles([['Lines', String(items.length)], ['Bill total', Money.money(p.grandTotal)], ['Paid', Money.money(p.paidAmount), 'good'],
      ['To pay', Money.money(due), due > NOTHING ? 'bad' : 'good']])
      + (back ? `<p class="rp-note">${back} ${plural(back, 'line', 'lines')} on this bill went BACK to the distributor.</p>` : '')
      + `<div class="rp-bar"><label>Distributor's bill no. <input data-billno placeholder="e.g. NM011539" value="${esc(p.billNo)}"></label>`
      + '<button type="button" data-savebill>Save</button><button type="button" class="ghost" data-editbuy>Edit this purchase</button>'
      + '<button type="button" class="ghost" data-delbuy>Delete this purchase</button><span data-said></span></div>'
      + '<table class="rp-table"><thead><tr><th>#</th><th>Medicine</th><th>Batch</th><th>Expiry</th><th class="num">Qty</th><th class="num">Free</th>'
      + '<th class="num">MRP</th><th class="num">Rate</th><th class="num">Disc</th><th class="num">Amount</th></tr></thead><tbody>'
      + (lines.length ? lines.join('') : emptyRow(10, 'No lines on this bill.')) + '</tbody></table>';
    const sub = 'Bill ' + (text(p.billNo).trim() || 'no number') + ' · ' + ddmmyyyy(Dates.localDay(buyMoment(p)));
    frame(pane, who || 'Purchase', sub, body, { withRange: false, back: 'All purchases' });
    const box = pane.querySelector('[data-billno]');
    const save = pane.querySelector('[data-savebill]');
    const said = pane.querySelector('[data-said]');
    const saveNo = async () => {
      const typed = box.value.trim();
      if (typed === text(p.billNo)) return;
      save.disabled = true;
      said.textContent = 'Saving…';
      try {
        const body = Object.assign({ billNo: typed }, text(p.updatedAt) ? { updatedAt: p.updatedAt } : {});
        const a = await API.request('/purchases/' + encodeURIComponent(buyId(p)), { method: 'PUT', body });
        p.billNo = typed;   // the purchase list holds this very record
        if (a && a.purchase && a.purchase.updatedAt) p.updatedAt = a.purchase.updatedAt;
        said.textContent = 'Saved';
      } catch (e) {
        said.textContent = (e && e.message) || 'Could not save';
      }
      save.disabled = false;
    };
    save.addEventListener('click', saveNo);
    box.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); saveNo(); } });
    pane.querySelector('[data-editbuy]').addEventListener('click', () => { if (typeof _in.handlers.editBuy === 'function') _in.handlers.editBuy(p); });
    const del = pane.querySelector('[data-delbuy]');
    del.addEventListener('click', () => deleteBuy(pane, p, del));
  }

  // A purchase's strips come off the shelf, then the purchase goes. Throws the
  // sentence to show when it could not; a refused delete puts the strips back.
  async function deletePurchase(p) {
    const what = text(p.billNo).trim() ? 'bill ' + text(p.billNo).trim() : 'this purchase';
    const taken = [];
    let stockOff = false;
    const path = '/purchases/' + encodeURIComponent(buyId(p));
    try {
      // The purchase as filed now: its stock comes off as another computer left it.
      let now;
      try {
        const a = await API.request(path);
        now = a && a.purchase;
      } catch (e) {
        if (e && e.status === 404) throw new Error(`${what.charAt(0).toUpperCase() + what.slice(1)} was already deleted on another computer — nothing was taken off the shelf.`);
        throw e;
      }
      if (!now) throw new Error('The purchase could not be read from the server just now — nothing was changed. Try again.');
      await Purchase.takeBack(now, taken);
      stockOff = true;
      await API.request(path + '?updatedAt=' + encodeURIComponent(text(now.updatedAt)), { method: 'DELETE' });
    } catch (e) {
      let words = (e && e.message) || 'Could not delete that purchase';
      // The server kept the purchase: its stock goes back on the shelf.
      if (stockOff && taken.length) {
        words += (await Purchase.putBack(taken)) ? ' Its stock was put back on the shelf.'
          : ' Its stock could not all be put back on the shelf — check these medicines\' stock.';
      }
      throw new Error(words);
    }
    return true;
  }

  async function deleteBuy(pane, p, button) {
    const what = text(p.billNo).trim() ? 'bill ' + text(p.billNo).trim() : 'this purchase';
    const who = NEAR.Suppliers().nameOf(p) || 'this distributor';
    const n = list(p.items).length;
    const B = NEAR.Billing();
    const yes = await B.confirmBox(`Delete ${esc(what)}?`, `<p>${esc(what)} from ${esc(who)} — ${esc(Money.money(p.grandTotal))}. `
      + `${n} line(s) will come OFF the shelf, and what ${esc(who)} is owed will go down by the unpaid part. This cannot be undone.</p>`);
    if (!yes) return;
    button.disabled = true;
    try {
      await deletePurchase(p);
    } catch (e) {
      button.disabled = false;
      toast((e && e.message) || 'Could not delete that purchase', true);
      return;
    }
    const S = NEAR.Suppliers();
    await S.purchases(true);
    if (typeof SupplierHistory !== 'undefined' && SupplierHistory.load) { try { await SupplierHistory.load(true); } catch { /* shown when next opened */ } }
    forget();
    toast(what.charAt(0).toUpperCase() + what.slice(1) + ' deleted');
    _in.draw(pane, 'r-buy');
  }

  // What the distributors took off the printed rate, medicine by medicine.
  function discRows(purchases, claims) {
    const by = new Map();
    let atList = 0, givenOff = 0, loaded = 0;
    for (const p of purchases) {
      const at = timeOf(buyMoment(p)) || 0;
      const S = NEAR.Suppliers();
      const who = (S ? S.nameOf(p) : '') || 'Supplier';
      for (const l of list(p.items).filter(isObj)) {
        const name = text(l.productName || l.name).trim();
        const q = given(l.qty) ? Money.purchasePaid(l, p) : num(l.quantity);
        const rate = num(given(l.unitPrice) ? l.unitPrice : l.price);
        if (l.returned || !name || !(q > 0) || !(rate > 0)) continue;
        const terms = { rate, schemePct: l.schemePercent, discPct: l.discountPercent, discAmt: l.discountAmount, gstRate: l.gstRate, qty: q, free: l.free };
        const list0 = rate * q;
        const paid = Money.rateAfterDiscount(terms) * q;
        const off = list0 - paid;
        const key = name.toLowerCase();
        let r = by.get(key);
        if (!r) { r = { name, suppliers: [], qty: 0, free: 0, atList: 0, paid: 0, at: -Infinity }; by.set(key, r); }
        if (!r.suppliers.includes(who)) r.suppliers.push(who);
        r.qty += q; r.free += num(l.free); r.atList += list0; r.paid += paid;
        if (at >= r.at) { r.at = at; r.cost = Money.netRate(terms, { creditable: claims }); r.mrp = num(l.mrp); r.gstRate = l.gstRate; }
        atList += list0;
        if (off >= 0) givenOff += off; else loaded -= off;
      }
    }
    const rows = [...by.values()].map((r) => Object.assign(r, { off: r.atList - r.paid }))
      .sort((a, b) => b.off - a.off);
    return { rows, atList, givenOff, loaded, overall: atList > 0 ? (givenOff - loaded) / atList * 100 : 0,
      free: rows.reduce((s, r) => s + r.free, 0) };
  }

  async function drawDisc(pane, o) {
    if (!o.quiet && !pane.childElementCount) pane.textContent = 'Reading what the distributors gave…';
    const purchases = await buyingBills(() => _in.quietRedraw());
    if (!o.still()) return;
    const inside = dayTest(period());
    const S = NEAR.Settings();
    const tax = S && S.tax ? S.tax() : { claims: false };
    const f = discRows(purchases.filter((p) => !Money.isOpening(p) && inside(Dates.localDay(buyMoment(p)))), !!tax.claims);
    const pct = (v) => v.toFixed(1) + '%';
    const lines = f.rows.map((r) => {
      const room = r.mrp > 0 ? Money.discountHeadroom(r.cost, Money.mrpKept(r.mrp, r.gstRate, tax)) : null;
      const max = !(r.mrp > 0) ? '<td class="num" title="No MRP on the last bill, so there is nothing to work it out from">—</td>'
        : room === null || room <= 0 ? '<td class="num bad" title="This lot cost more than its MRP — there is no price that pays for it">over MRP</td>'
          : `<td class="num" title="Break-even. Sell at more than ${Math.round(room)}% off and it loses money">${Math.round(room)}%</td>`;
      const off = Math.abs(r.off) > NOTHING
        ? `<span class="${r.off < 0 ? 'bad' : 'good'}">${esc(Money.money(Math.abs(r.off)))}${r.off < 0 ? ' added' : ''}</span>` : '—';
      return `<tr><td><b>${esc(r.name)}</b></td><td>${esc(r.suppliers[0])}${r.suppliers.length > 1 ? ' +' + (r.suppliers.length - 1) : ''}</td>`
        + `<td class="num">${esc(Money.qty(r.qty))}</td><td class="num">${r.free ? `<span class="good">${esc(Money.qty(r.free))}</span>` : '—'}</td>`
        + `<td class="num">${esc(Money.money(r.atList))}</td><td class="num">${off}</td>`
        + `<td class="num">${Math.abs(r.off) > NOTHING && r.atList > 0 ? pct(Math.abs(r.off) / r.atList * 100) : '—'}</td>`
        + `<td class="num">${esc(Money.money(r.cost))}</td>${max}</tr>`;
    });
    const t = [['Medicines', String(f.rows.length)], ['Bought at list', Money.money(f.atList)], ['Discount given', Money.money(f.givenOff), 'good']];
    if (f.loaded > NOTHING) t.push(['Loaded on', Money.money(f.loaded), 'bad']);
    t.push(['Overall', pct(f.overall), f.overall > 0 ? 'good' : '']);
    if (f.free > 0) t.push(['Free units', Money.qty(f.free), 'good']);
    const body = tiles(t)
      + '<p class="rp-note">What the distributors took off the printed rate, medicine by medicine. <b>Max off MRP</b> is break-even on the LAST lot bought — sell above that and the medicine stops paying for itself. Free goods are counted as what they are: nothing was paid for them, and they sell for the same money.</p>'
      + '<table class="rp-table"><thead><tr><th>Medicine</th><th>Supplier</th><th class="num">Qty</th><th class="num">Free</th><th class="num">At list</th>'
      + '<th class="num">Discount</th><th class="num">Got</th><th class="num">Cost/unit</th><th class="num">Max off MRP</th></tr></thead>'
      + (lines.length ? '<tbody data-lines>' : '<tbody>' + emptyRow(9, 'No purchases in this period.')) + '</tbody></table>';
    frame(pane, 'Discount received', 'What the distributors took off, medicine by medicine', body, { rows: f.rows.length, lines });
  }

  // ---- By salesman ----

  // Names and commission as the service answers them to every login with
  // reports; null when they cannot be read, so the report says so.
  async function staffCards() {
    try {
      const a = await API.request('/staff/names');
      return list(a && (Array.isArray(a.staff) ? a.staff : a.data)).filter(isObj);
    } catch { return null; }
  }

  // A bill belongs to the person who made it; one naming nobody is the owner's own.
  function salesmanRows(bills, cards) {
    const byId = new Map(list(cards).filter(isObj).map((c) => [text(c._id != null ? c._id : c.id), c]));
    const rows = new Map();
    let named = 0;
    for (const b of list(bills).filter(isObj)) {
      const id = text(b.staffId).trim();
      const card = id ? byId.get(id) : null;
      const name = text(b.staffName).trim() || text(card && card.name).trim();
      if (!id && !name) continue;
      named++;
      const key = id || name.toLowerCase();
      let r = rows.get(key);
      if (!r) {
        r = { key, id, name: text(card && card.name).trim() || name || id, bills: 0, value: 0, returned: 0,
          pct: num(card && card.commission), last: 0 };
        rows.set(key, r);
      }
      r.bills += 1;
      if (b.returnStatus === 'full') r.returned += num(b.grandTotal); else r.value += num(b.grandTotal);
      r.last = Math.max(r.last, stampOf(b).at);
    }
    const out = [...rows.values()].map((r) => Object.assign(r, { value: Money.round2(r.value), returned: Money.round2(r.returned),
      owed: Money.round2(r.value * r.pct / 100) })).sort((a, b) => b.value - a.value);
    out.named = named;
    return out;
  }

  async function drawSales(pane, periodBills, notes, gone, o) {
    const cards = await staffCards();
    if (!o.still()) return;
    const rows = salesmanRows(periodBills, cards || []);
    const nobody = periodBills.length - rows.named;
    const value = rows.reduce((s, r) => s + r.value, 0), owed = rows.reduce((s, r) => s + r.owed, 0);
    let body = tiles([['Salesmen', String(rows.length)], ['Bills with a salesman', String(rows.named)],
      ['Value', Money.money(value)], ['Commission owed', Money.money(owed)]]);
    body += '<p class="rp-note">Who made each bill: a staff login is put on the bill by itself, the owner picks from the box beside the style chips. '
      + 'The commission is the % on each person\'s card in Staff &amp; access, on the bills that were not returned in full.'
      + (nobody > 0 ? ` ${nobody} ${plural(nobody, 'bill', 'bills')} in this period name nobody - the owner's own.` : '')
      + (cards ? '' : ' The staff list could not be read just now, so the names are as the bills carry them and no commission is worked out.') + '</p>';
    body += '<table class="rp-table"><thead><tr><th>Salesman</th><th class="num">Bills</th><th class="num">Value</th><th class="num">Returned</th>'
      + '<th class="num">Commission %</th><th class="num">Owed</th><th>Last</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr><td><b>${esc(r.name)}</b></td><td class="num">${r.bills}</td><td class="num"><b>${esc(Money.money(r.value))}</b></td>`
        + `<td class="num">${r.returned > NOTHING ? esc(Money.money(r.returned)) : '—'}</td><td class="num">${r.pct > 0 ? esc(Money.qty(r.pct)) + '%' : 'not set'}</td>`
        + `<td class="num">${r.pct > 0 ? esc(Money.money(r.owed)) : '—'}</td><td>${esc(r.last ? dateTime(r.last) : '—')}</td></tr>`).join('')
        : emptyRow(7, 'No bill in this period names a salesman. Pick one in the box beside the style chips on the bill.')) + '</tbody></table>';
    frame(pane, 'By salesman', 'Who made the bills, and what each is owed', body);
  }

  // ---- Refills due ----

  const REFILL_KEEP = 2000;
  function refillDone() {
    try { const v = JSON.parse(store.get('ph_refill_done') || '[]'); return Array.isArray(v) ? v.map(text) : []; } catch { return []; }
  }
  function markRefillDone(key) {
    const kept = refillDone().filter((k) => k !== key).concat([key]).slice(-REFILL_KEEP);
    store.set('ph_refill_done', JSON.stringify(kept));
  }
  function dueWords(n) {
    if (n < 0) return `${-n} ${plural(-n, 'day', 'days')} ago`;
    return n === 0 ? 'today' : `in ${n} ${plural(n, 'day', 'days')}`;
  }

  async function remind(r) {
    const S = NEAR.Settings();
    const shop = S && S.shop ? S.shop() : {};
    const words = Refill.message(r, shop);
    const W = typeof WaWeb !== 'undefined' ? WaWeb : null;
    if (W && W.on && W.on() && W.toNumber && W.toNumber(r.phone)) {
      const res = await W.send({ phone: r.phone, text: words });
      if (res && res.outcome === 'cancelled') return;
      toast(W.words(res, r.name), !(res && (res.sent || res.outcome === 'left-open')));
      return;
    }
    const link = Refill.waLink(r.phone, words);
    if (!link) return;
    if (typeof openExternal === 'function') openExternal(link);
    else window.open(link, '_blank', 'noopener');
  }

  // Handed every bill held: a customer's interval is measured from their own
  // purchases, which a short period on screen would cut off; what came back
  // on a credit note was never taken.
  function drawRefill(pane, periodBills, notes, gone, o) {
    const all = list(o.all).filter((b) => isObj(b) && !Money.isOpening(b));
    const rows = Refill.due(all, { done: new Set(refillDone()), notes: o.notesAll });
    const late = rows.filter((r) => r.inDays < 0).length;
    const people = new Set(rows.map((r) => r.who)).size;
    const records = new Map();
    let body = tiles([['Due this week', String(rows.length)], ['Overdue', String(late), late ? 'bad' : 'good'], ['Customers', String(people)]]);
    body += '<p class="rp-note">Nobody guesses a dose here. A customer who has bought the same medicine twice or more has an interval - the days between their own purchases - '
      + 'and the next one is due that many days after the last. <b>WhatsApp</b> opens your own WhatsApp with the words typed; <b>Done</b> takes the row off until the next cycle.</p>';
    body += '<table class="rp-table"><thead><tr><th>Customer</th><th>Medicine</th><th class="num">Bought</th><th class="num">Every</th><th>Last</th><th>Due</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (rows.length ? rows.map((r, i) => {
        records.set('f' + i, r);
        const who = r.name ? `<b>${esc(r.name)}</b>${r.phone ? `<br><small>${esc(r.phone)}</small>` : ''}` : `<b>${esc(r.phone)}</b>`;
        return `<tr data-key="f${i}"${r.inDays < 0 ? ' class="rp-late"' : ''}><td>${who}</td><td>${esc(r.medicine)}</td><td class="num">${r.times}×</td>`
          + `<td class="num">${r.gapDays} days</td><td>${esc(Dates.paperDate(r.last))}</td><td${r.inDays < 0 ? ' class="bad"' : ''}>${esc(dueWords(r.inDays))}</td>`
          + `<td class="rp-acts">${r.phone ? '<button type="button" class="ghost" data-refill="wa">WhatsApp</button>' : ''}<button type="button" class="ghost" data-refill="done">Done</button></td></tr>`;
      }).join('') : emptyRow(7, 'Nobody is due this week. The list fills as customers come back for the same medicine.')) + '</tbody></table>';
    frame(pane, 'Refills due', 'The call before the strip runs out', body, { withRange: false });
    const route = current.route;
    pane.querySelectorAll('[data-refill]').forEach((btn) => btn.addEventListener('click', (e) => {
      e.stopPropagation();
      const r = records.get(btn.closest('tr').dataset.key);
      if (!r) return;
      if (btn.dataset.refill === 'done') { markRefillDone(Refill.doneKey(r)); _in.draw(pane, route); return; }
      remind(r).catch((err) => toast(text(err && err.message) || 'Could not send', true));
    }));
  }

  // ---- By doctor ----

  const docMode = () => (store.get('ph_doc_mode') === 'comm' && typeof DocComm !== 'undefined' ? 'comm' : 'register');
  const docKey = (n) => (typeof Doctors !== 'undefined' ? Doctors.keyOf(n) : text(n).toLowerCase().replace(/[^a-z0-9]/g, ''));

  // One row per prescriber however the name was spelt; the first prescriber carries the bill's money.
  function doctorRows(periodBills, meds) {
    const read = scheduleReader(meds);
    const rows = new Map();
    const rowOf = (name) => {
      const key = docKey(name);
      if (!key) return null;
      let r = rows.get(key);
      if (!r) rows.set(key, r = { key, name, address: '', bills: 0, value: 0, controlled: 0, second: 0, last: 0, list: [] });
      if (name.length > r.name.length) r.name = name;
      return r;
    };
    for (const b of list(periodBills).filter(isObj)) {
      const at = stampOf(b).at;
      const [first, second] = [b.doctorName, b.doctorName2].map((n) => text(n).trim());
      const names = [first, second].filter(Boolean);
      names.forEach((name, i) => {
        const r = rowOf(name);
        if (!r) return;
        r.last = Math.max(r.last, at);
        r.list.push(b);
        if (i === 0 && first) {
          if (text(b.doctorAddress).trim()) r.address = text(b.doctorAddress).trim();
          r.bills += 1;
          r.value += num(b.grandTotal);
          r.controlled += list(b.items).filter((l) => isObj(l) && ['H1', 'X'].includes(read(l))).length;
        } else r.second += 1;
      });
    }
    return [...rows.values()].sort((a, b) => b.value - a.value);
  }

  function periodDays(p = period(), now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4)), m = Number(today.slice(5, 7));
    switch (p.range) {
      case 'today': return { from: today, to: today };
      case 'week': return { from: Dates.localDay(new Date(y, m - 1, Number(today.slice(8, 10)) - 6).getTime()), to: today };
      case 'month': return { from: today.slice(0, 8) + '01', to: Dates.localDay(new Date(y, m, 0, 12).getTime()) };
      case 'custom': return { from: text(p.from), to: text(p.to) };
      default: return { from: '', to: '' };
    }
  }

  function viewChips(mode) {
    if (typeof DocComm === 'undefined') return '';
    const chip = (id, words) => `<button type="button" class="chip${mode === id ? ' on' : ''}" data-docmode="${id}">${words}</button>`;
    return `<div class="rp-chips">${chip('register', 'Register')}${chip('comm', 'Commission')}</div>`;
  }
  function wireViewChips(pane, route) {
    pane.querySelectorAll('[data-docmode]').forEach((el) => el.addEventListener('click', () => { store.set('ph_doc_mode', el.dataset.docmode); _in.draw(pane, route); }));
  }

  async function drawDoc(pane, periodBills, notes, gone, o) {
    const mode = docMode();
    if (mode === 'comm') {
      await DocComm.load(true);
      const allNotes = await creditNotes();
      if (!o.still()) return;
      return drawDocComm(pane, periodBills, allNotes, Object.assign({}, o, { all: list(o.all).filter((b) => isObj(b) && !Money.isOpening(b)) }));
    }
    const route = current.route;
    const rows = doctorRows(periodBills, _in.medicines);
    const records = new Map(rows.map((r) => [r.key, r]));
    const noAddress = rows.filter((r) => !r.address).length;
    const against = periodBills.filter((b) => text(b.doctorName).trim()).length;
    let body = tiles([['Doctors', String(rows.length)], ['Bills against a doctor', String(against)],
      ['Value', Money.money(rows.reduce((s, r) => s + r.value, 0))], ['Without an address', String(noAddress), noAddress ? 'bad' : 'good']]);
    body += '<p class="rp-note">Built from the bills themselves — every prescriber this shop has dispensed against, however the name was spelt. '
      + '"Dr. R.K. Sharma" and "rk sharma" are one doctor here'
      + (noAddress ? `, and ${noAddress} of them ${plural(noAddress, 'has', 'have')} no address on file, which the H1 register needs` : '') + '.</p>';
    body += viewChips(mode);
    body += '<table class="rp-table"><thead><tr><th>Doctor</th><th>Address</th><th class="num">Bills</th><th class="num">Value</th>'
      + '<th class="num">H1 / X lines</th><th class="num">2nd on a Rx</th><th>Last</th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => `<tr data-open="doctor" data-key="${esc(r.key)}" tabindex="0"><td><b>${esc(r.name)}</b></td>`
        + `<td>${r.address ? esc(r.address) : '<i class="rp-miss">not recorded</i>'}</td><td class="num">${r.bills}</td><td class="num"><b>${esc(Money.money(r.value))}</b></td>`
        + `<td class="num">${r.controlled || '—'}</td><td class="num">${r.second || '—'}</td><td>${esc(r.last ? dateTime(r.last) : '—')}</td></tr>`).join('')
        : emptyRow(7, 'No bill in this period names a doctor.')) + '</tbody></table>';
    frame(pane, 'By doctor', 'Who sends the work here', body);
    wireViewChips(pane, route);
    openOnRow(pane, records, (r) => drawDoctorBills(pane, r));
  }

  // Rows of a doctor list open the doctor's own page inside the report's pane.
  function openOnRow(pane, records, open) {
    const wrap = pane.querySelector('.rp-scroll');
    const pick = (tr) => { const r = records.get(tr.dataset.key); if (r) open(r); };
    wrap.addEventListener('click', (e) => {
      if (e.target.closest('button, a')) return;
      const tr = e.target.closest('tr[data-open="doctor"]');
      if (tr) pick(tr);
    });
    wrap.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target.matches && e.target.matches('tr[data-open="doctor"]')) { e.preventDefault(); pick(e.target); }
    });
  }

  function drawDoctorBills(pane, r) {
    const bills = r.list.slice().sort((a, b) => stampOf(b).at - stampOf(a).at);
    const records = new Map(bills.map((b) => [billKey(b), b]));
    let body = tiles([['Bills', String(bills.length)], ['Value', Money.money(bills.reduce((s, b) => s + num(b.grandTotal), 0))], ['H1 / X lines', String(r.controlled)]]);
    if (r.address) body += `<p class="rp-note">${esc(r.address)}</p>`;
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Patient</th><th>Address</th><th class="num">Items</th><th class="num">Total</th></tr></thead><tbody>'
      + bills.map((b) => `<tr data-open="bill" data-key="${esc(billKey(b))}" tabindex="0"><td>${esc(billNo(b) || '—')}</td><td>${esc(dateTime(momentOf(b)))}</td>`
        + `<td>${esc(text(b.customerName) || 'Cash')}</td><td>${text(b.customerAddress).trim() ? esc(b.customerAddress) : '<i class="rp-miss">not recorded</i>'}</td>`
        + `<td class="num">${list(b.items).length}</td><td class="num"><b>${esc(Money.money(b.grandTotal))}</b></td></tr>`).join('') + '</tbody></table>';
    frame(pane, r.name, `${bills.length} ${plural(bills.length, 'bill', 'bills')}`, body, { back: 'All doctors', records });
  }

  function financialYearStart(now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4));
    return (today.slice(5) >= '04-01' ? y : y - 1) + '-04-01';
  }

  function docCommRows(periodBills, allNotes, all, p = period()) {
    const inside = dayTest(p);
    const products = new Map(list(_in.medicines).filter(isObj).map((m) => [medId(m), m]));
    const rows = DocComm.ledger(periodBills, allNotes, { all, products, inPeriod: (t) => inside(Dates.localDay(t)) });
    const have = new Set(rows.map((r) => r.key));
    const blank = (key, name, card, address) => ({ key, name, card, address, bills: 0, base: 0, earned: 0, back: 0, paid: 0, net: 0, due: 0,
      counted: 0, list: [], owedAll: 0, ahead: 0, paidOut: 0 });
    for (const c of DocComm.all()) {
      const k = docKey(c.name);
      if (k && !have.has(k)) { have.add(k); rows.push(blank(k, text(c.name), c, text(c.address))); }
    }
    const reg = doctorRows(periodBills, _in.medicines);
    for (const r of reg) if (!have.has(r.key)) { have.add(r.key); rows.push(blank(r.key, r.name, null, r.address)); }
    const regBy = new Map(reg.map((r) => [r.key, r]));
    const fyFrom = financialYearStart();
    const fyBills = list(all).filter((b) => isObj(b) && stampOf(b).day >= fyFrom);
    const year = new Map(DocComm.ledger(fyBills, allNotes, { all: fyBills, products }).map((r) => [r.key, r.net]));
    for (const r of rows) {
      const naming = periodBills.filter((b) => docKey(b.doctorName) === r.key).length;
      r.bare = Math.max(0, naming - r.bills);
      r.year = Money.round2(num(year.get(r.key)));
      if (!r.address) r.address = text(r.card && r.card.address) || text(regBy.get(r.key) && regBy.get(r.key).address);
    }
    return rows.sort((a, b) => (b.owedAll - a.owedAll) || (b.due - a.due) || (b.earned - a.earned) || text(a.name).localeCompare(text(b.name)));
  }

  const dash = (v) => (Math.abs(num(v)) > NOTHING ? esc(Money.money(v)) : '—');
  function tdsCell(year) {
    const limit = DocComm.TDS_LIMIT;
    if (year > limit) {
      const tds = Money.round2(year * DocComm.TDS_PCT / 100);
      return `<span class="tag" title="${esc(`Commission this financial year ${Money.money(year)} — over ₹20,000. Section 194H: 2% TDS is deducted when paying, ${Money.money(tds)} on the year so far. Your accountant decides.`)}">2% · ${esc(Money.money(tds))}</span>`;
    }
    return `<span title="${esc(`Commission this financial year ${Money.money(year)}. TDS (194H) starts once it passes ₹20,000.`)}">${year > 0 ? esc(Money.money(limit - year)) + ' to go' : '—'}</span>`;
  }

  function drawDocComm(pane, periodBills, allNotes, o) {
    const route = current.route;
    const rows = docCommRows(periodBills, allNotes, o.all);
    const records = new Map(rows.map((r) => [r.key, r]));
    const sum = (f) => Money.round2(rows.reduce((s, r) => s + num(r[f]), 0));
    const owedAll = Money.round2(rows.reduce((s, r) => s + (r.owedAll > 0 ? r.owedAll : 0), 0));
    const due = sum('due');
    let body = tiles([['Earned', Money.money(sum('earned'))], ['Taken back by returns', Money.money(sum('back')), sum('back') > 0 ? 'warn' : ''],
      ['Paid', Money.money(sum('paid'))], ['Still owed', Money.money(due), due > 0.005 ? 'bad' : 'good'], ['Owed in all', Money.money(owedAll), owedAll > 0.005 ? 'bad' : 'good']]);
    body += '<p class="rp-note">The commission is worked out on each bill as it was made, at the doctor\'s % that day, on the goods that earn it — a medicine marked "no doctor\'s commission" is left out. '
      + 'It is not a discount: the bills, their GST and their profit are as they were. Paying a doctor books an expense, "Doctor commission", so the cash and the P&amp;L see it then. '
      + 'A payment pays the bills of the period it was made for, then the oldest commission still owed, so September paid in October clears September. '
      + '"Owed in all" is every bill to date; goods returned against a bill take their share back here.</p>';
    body += viewChips('comm');
    body += '<table class="rp-table"><thead><tr><th>Doctor</th><th>Commission</th><th class="num">Bills</th><th class="num">On</th><th class="num">Earned</th>'
      + '<th class="num">Returned</th><th class="num">Paid</th><th class="num" title="On this period\'s bills">Owed</th><th class="num" title="On every bill to date">Owed in all</th>'
      + '<th title="Section 194H — 2% once a doctor\'s commission passes ₹20,000 in a financial year">TDS</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (rows.length ? rows.map((r) => {
        const c = r.card;
        const pct = num(c && c.commission && c.commission.pct);
        const rate = pct > 0 ? `${esc(Money.qty(pct))}% of ${esc(DocComm.BASIS_WORDS[(c.commission && c.commission.basis)] || DocComm.BASIS_WORDS.taxable)}` : 'Set a %';
        const bareWords = `${r.bare} ${plural(r.bare, 'bill', 'bills')} of this period name this doctor and earned nothing — set the % and the day to count from`;
        const all = r.owedAll < -0.004
          ? `<span class="muted" title="Paid more than the commission so far — the next bills' commission comes out of it">ahead ${esc(Money.money(-r.owedAll))}</span>`
          : `<b${r.owedAll > 0.005 ? ' class="bad"' : ''}>${esc(Money.money(r.owedAll))}</b>`;
        return `<tr data-open="doctor" data-key="${esc(r.key)}" tabindex="0"><td><b>${esc(r.name)}</b></td>`
          + `<td><a href="#" data-dc="set">${rate}</a>${c && c.active === false ? ' <span class="tag">off</span>' : ''}</td>`
          + `<td class="num">${r.bills || '—'}${r.bare ? ` <a href="#" data-dc="set" title="${esc(bareWords)}">+${r.bare} uncounted</a>` : ''}</td>`
          + `<td class="num">${dash(r.base)}</td><td class="num">${dash(r.earned)}</td><td class="num">${r.back > NOTHING ? `<span class="bad">−${esc(Money.money(r.back))}</span>` : '—'}</td>`
          + `<td class="num">${dash(r.paid)}</td><td class="num"><b${r.due > 0.005 ? ' class="bad"' : ''}>${esc(Money.money(r.due))}</b></td><td class="num">${all}</td>`
          + `<td>${tdsCell(r.year)}</td><td class="rp-acts">${c ? '<button type="button" class="ghost" data-dc="pay">Pay</button>' : ''}</td></tr>`;
      }).join('') : emptyRow(11, 'No bill in this period names a doctor, and no doctor has a commission yet.')) + '</tbody></table>';
    frame(pane, 'By doctor', 'Commission — earned, returned, paid, owed', body);
    wireViewChips(pane, route);
    const again = () => _in.draw(pane, route);
    pane.querySelectorAll('[data-dc]').forEach((el) => el.addEventListener('click', (e) => {
      e.preventDefault();
      e.stopPropagation();
      const r = records.get(el.closest('tr').dataset.key);
      if (!r) return;
      if (el.dataset.dc === 'pay') payDialog(r, again); else commissionDialog(r, again);
    }));
    openOnRow(pane, records, (r) => drawDoctorComm(pane, r, again));
  }

  function commissionDialog(r, again) {
    const c = r.card || {};
    const pct = num(c.commission && c.commission.pct);
    const basis = text(c.commission && c.commission.basis) || 'taxable';
    const from = DocComm.countsFrom(c) || Dates.today();
    const first = periodDays().from;
    const rates = DocComm.ratesOf(c);
    const html = `<h3>${esc(r.name)} — commission</h3>`
      + '<p class="sub">What this doctor earns on the bills that name them. A bill made with a % on it keeps its own figure. A bill with none — made before the % was set, or on the phone — earns at this % from the day below.</p>'
      + `<label>Commission % <input type="number" min="0" max="100" step="0.01" placeholder="10" data-f="pct" value="${pct > 0 ? esc(pct) : ''}"></label>`
      + `<label>Taken on <select data-f="basis">${DocComm.BASES.map((b) => `<option value="${b}"${b === basis ? ' selected' : ''}>${esc(DocComm.BASIS_WORDS[b])}</option>`).join('')}</select></label>`
      + `<label>Count bills from <input ${Dates.dayBox(from)} data-f="from"></label>`
      + `<label>Phone <input data-f="phone" value="${esc(c.phone)}"></label><label>Registration no. <input data-f="regNo" value="${esc(c.regNo)}"></label>`
      + `<label>Clinic <input data-f="clinic" value="${esc(c.clinic)}"></label>`
      + `<label class="tick"><input type="checkbox" data-f="active"${c.active === false ? '' : ' checked'}> Earning — untick to stop, keeping what has been paid</label>`
      + (r.bare && first && first < from ? `<p class="rp-note">${r.bare} ${plural(r.bare, 'bill', 'bills')} of this period name this doctor and earned nothing. <a href="#" data-countfrom>Count from ${esc(ddmmyyyy(first))}</a></p>` : '')
      + (rates.length > 1 ? `<p class="rp-note">The % so far: ${rates.map((x) => `${esc(Money.qty(x.pct))}% from ${esc(ddmmyyyy(x.from))}`).join(' · ')}</p>` : '')
      + '<p class="bad" data-msg></p><div class="modal-actions"><button type="button" class="primary" data-yes>Save</button></div>';
    Billing.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const msg = back.querySelector('[data-msg]');
      const cf = back.querySelector('[data-countfrom]');
      if (cf) cf.addEventListener('click', (e) => { e.preventDefault(); f('from').value = first; });
      setTimeout(() => f('pct').focus(), 0);
      back.querySelector('[data-yes]').addEventListener('click', async () => {
        const p = num(f('pct').value);
        if (p < 0 || p > 100) { msg.textContent = 'A % between 0 and 100.'; return; }
        if (f('from').value && f('from').value > Dates.today()) { msg.textContent = 'Count from today or an earlier day.'; return; }
        try {
          await DocComm.save({ _id: c._id || c.id, name: text(c.name) || r.name, pct: p, basis: f('basis').value, phone: f('phone').value,
            regNo: f('regNo').value, clinic: f('clinic').value, address: text(c.address) || r.address, active: f('active').checked, from: f('from').value });
          close();
          toast(p > 0 ? `${text(c.name) || r.name} — ${Money.qty(p)}% commission` : `${text(c.name) || r.name} — no commission`);
          again();
        } catch (e) { msg.textContent = text(e && e.message) || 'Could not save — try again.'; }
      });
    });
  }

  function payDialog(r, again) {
    const p = period();
    const owedNow = Math.max(0, Money.round2(r.due));
    const owedAll = Math.max(0, Money.round2(r.owedAll));
    const offered = p.range !== 'all' && owedNow > 0.005;
    let way = offered ? 'period' : 'all';
    const head = owedAll > 0 ? `Owed in all: ${Money.money(owedAll)}.` : r.ahead > 0.005 ? `Nothing is owed — ${Money.money(r.ahead)} was paid ahead.` : 'Nothing is owed.';
    const over = r.year > DocComm.TDS_LIMIT
      ? `<p class="rp-note">This doctor's commission this financial year is ${esc(Money.money(r.year))} — over ₹20,000. Under section 194H, 2% TDS is deducted when paying (${esc(Money.money(Money.round2(r.year * DocComm.TDS_PCT / 100)))} on the year so far). Pay the amount after TDS if your accountant says so.</p>` : '';
    const chip = (id, words) => `<button type="button" class="chip" data-way="${id}">${esc(words)}</button>`;
    const html = `<h3>Pay ${esc(r.name)}</h3><p class="sub">${esc(head)} Recorded as an expense — "Doctor commission" — on the date below.</p>`
      + `<div class="rp-chips">${offered ? chip('period', 'This period · ' + Money.money(owedNow)) : ''}${chip('all', 'Everything owed · ' + Money.money(owedAll))}</div><p class="rp-note" data-how></p>`
      + '<label>Amount <input type="number" min="0" step="0.01" data-f="amount"></label>'
      + '<label>Paid by <select data-f="mode"><option value="cash">Cash</option><option value="upi">UPI</option><option value="bank">Bank transfer</option><option value="cheque">Cheque</option></select></label>'
      + '<label>Reference <input data-f="ref" placeholder="UTR / cheque no."></label>'
      + `<label>Date <input ${Dates.dayBox(Dates.today())} data-f="date"></label><label>Note <input data-f="note"></label>${over}`
      + '<p class="bad" data-msg></p><div class="modal-actions"><button type="button" class="primary" data-yes>Record payment</button></div>';
    Billing.modal(html, (back, close) => {
      const f = (k) => back.querySelector(`[data-f="${k}"]`);
      const msg = back.querySelector('[data-msg]');
      const choose = (id) => {
        way = id;
        back.querySelectorAll('[data-way]').forEach((c) => c.classList.toggle('on', c.dataset.way === id));
        const amount = id === 'period' ? owedNow : owedAll;
        f('amount').value = amount > 0 ? String(amount) : '';
        back.querySelector('[data-how]').textContent = id === 'period'
          ? `For ${periodWords(p, false) || periodWords(p, true)}: pays this period's bills, oldest first; anything more goes to the oldest commission still owed.`
          : 'Pays the oldest commission still owed first.';
      };
      back.querySelectorAll('[data-way]').forEach((c) => c.addEventListener('click', () => choose(c.dataset.way)));
      choose(way);
      setTimeout(() => f('amount').focus(), 0);
      const yes = back.querySelector('[data-yes]');
      yes.addEventListener('click', async () => {
        const amount = num(f('amount').value);
        if (!(amount > 0)) { msg.textContent = 'Type the amount paid.'; return; }
        yes.disabled = true;
        const days = periodDays(p);
        const day = f('date').value;
        try {
          await DocComm.pay(r.card, { amount, mode: f('mode').value, ref: f('ref').value.trim(), note: f('note').value.trim(),
            period: way === 'period' ? DocComm.periodOf(days.from, days.to) : '', at: day ? new Date(day + 'T12:00:00').toISOString() : undefined });
          close();
          toast(`${Money.money(amount)} paid to ${r.name} — booked as an expense`);
          again();
        } catch (e) {
          yes.disabled = false;
          msg.textContent = text(e && e.message) || 'Could not record it — try again.';
        }
      });
    });
  }

  function drawDoctorComm(pane, r, again) {
    const bills = r.list.slice().sort((a, b) => stampOf(b.bill).at - stampOf(a.bill).at);
    const payouts = list(r.card && r.card.payouts).filter(isObj).slice().sort((a, b) => (timeOf(b.at) || 0) - (timeOf(a.at) || 0));
    const records = new Map(bills.map((x) => [billKey(x.bill), x.bill]));
    const owedTile = r.owedAll < -0.004 ? ['Paid ahead', Money.money(-r.owedAll), 'good'] : ['Owed in all', Money.money(r.owedAll), r.owedAll > 0.005 ? 'bad' : 'good'];
    let body = tiles([['Earned', Money.money(r.earned)], ['Returned', Money.money(r.back)], ['Paid', Money.money(r.paid)],
      ['Owed', Money.money(r.due), r.due > 0.005 ? 'bad' : 'good'], owedTile]);
    body += '<table class="rp-table"><thead><tr><th>Bill</th><th>Date</th><th>Patient</th><th class="num">Bill total</th><th class="num">On</th><th class="num">%</th>'
      + '<th class="num">Earned</th><th class="num">Returned</th><th class="num">Paid</th><th class="num">Owed</th></tr></thead><tbody>'
      + (bills.length ? bills.map((x) => `<tr data-open="bill" data-key="${esc(billKey(x.bill))}" tabindex="0"><td>${esc(billNo(x.bill) || '—')}`
        + `${x.counted ? ' <span class="tag" title="No commission was filed on this bill — worked out at the % the card had on its day">worked out</span>' : ''}</td>`
        + `<td>${esc(dateTime(momentOf(x.bill)))}</td><td>${esc(text(x.bill.customerName) || 'Cash')}</td><td class="num">${esc(Money.money(x.bill.grandTotal))}</td>`
        + `<td class="num">${esc(Money.money(x.base))}</td><td class="num">${esc(Money.qty(x.pct))}</td><td class="num">${esc(Money.money(x.amount))}</td>`
        + `<td class="num">${x.back > NOTHING ? '−' + esc(Money.money(x.back)) : '—'}</td><td class="num">${dash(x.paid)}</td><td class="num"><b>${esc(Money.money(x.due))}</b></td></tr>`).join('')
        : emptyRow(10, 'No bill in this period earned a commission.')) + '</tbody></table>';
    body += '<h3>Payments — every one, not only this period\'s</h3><table class="rp-table"><thead><tr><th>Date</th><th>Paid by</th><th>Reference</th><th>For</th><th>Note</th><th class="num">Amount</th><th class="dr-acts"></th></tr></thead><tbody>'
      + (payouts.length ? payouts.map((x) => `<tr data-payout="${esc(x.id)}"><td>${esc(Dates.paperDate(x.at))}</td><td>${esc(upper(x.mode))}</td><td>${esc(text(x.ref) || '—')}</td>`
        + `<td>${esc(DocComm.forWords(x))}</td><td>${esc(text(x.note))}</td><td class="num"><b>${esc(Money.money(x.amount))}</b></td>`
        + '<td><a href="#" data-undo title="Take this payment back — its expense goes with it">Undo</a></td></tr>').join('')
        : emptyRow(7, 'Nothing paid yet.')) + '</tbody></table>';
    frame(pane, r.name, `Commission · ${bills.length} ${plural(bills.length, 'bill', 'bills')}`, body, { back: 'All doctors', records });
    pane.querySelectorAll('[data-undo]').forEach((a) => a.addEventListener('click', async (e) => {
      e.preventDefault();
      e.stopPropagation();
      const id = a.closest('tr').dataset.payout;
      const yes = await Billing.confirmBox('Take this payment back?', 'Its expense ("Doctor commission") is deleted with it.');
      if (!yes) return;
      try {
        await DocComm.unpay(r.card, id);
        toast('Payment taken back');
        again();
      } catch (err) { toast(text(err && err.message) || 'Could not take it back', true); }
    }));
  }

  Object.assign(_in, {
    drawBuy, drawDisc, drawDoc, drawParty, drawRefill, drawSales, drawStock,
  });
  Object.assign(Reports, {
    stockValue, partyRows, buyFigures, discRows, salesmanRows, doctorRows, docCommRows, periodDays,
    financialYearStart, deletePurchase,
  });
})();
