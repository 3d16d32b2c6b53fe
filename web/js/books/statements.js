// What the shop earned, what it is worth, where the money went, and what
// the owner put in or took out: the server's statements over a period, laid
// out in the shop's words. Read-only but for the owner's entries and the
// closing of the books once a GST return is filed.
const Statements = (() => {
  const TABS = Object.freeze([['pnl', 'Profit & loss'], ['balance', 'Balance sheet'], ['cash', 'Cash flow'], ['trial', 'Trial balance'],
    ['journal', 'Journal'], ['chart', 'Chart of accounts'], ['owner', 'Owner'], ['close', 'Close books']]);
  const PERIODS = Object.freeze([['month', 'This month'], ['last', 'Last month'], ['quarter', 'This quarter'], ['year', 'This year'], ['custom', 'Dates…']]);
  const TYPES = Object.freeze([['capital', 'Put in (capital)'], ['drawings', 'Taken out (drawings)'], ['loan', 'Borrowed (loan)']]);
  const TYPE_WORD = Object.freeze({ capital: 'Put in', drawings: 'Taken out', loan: 'Loan' });
  const IST_MS = 330 * 60 * 1000;
  const NOTHING = 0.004;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => Money.num(v);
  const money = (v) => Money.money(v);
  const B = () => (typeof Billing !== 'undefined' ? Billing : null);
  const tell = (msg, bad) => { const b = B(); if (b) b.toast(msg, bad); };
  const said = (e, fallback) => (e && e.message ? e.message : fallback);
  const pad2 = (n) => String(n).padStart(2, '0');
  const ymd = (d) => d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  const dayShown = (v) => { const d = Dates.day(text(v).slice(0, 10)); return d ? d.slice(8, 10) + '-' + d.slice(5, 7) + '-' + d.slice(0, 4) : ''; };
  const kpi = (label, value, hover) => `<div class="kpi"${hover ? ` title="${esc(hover)}"` : ''}><span>${esc(label)}</span><b>${esc(value)}</b></div>`;
  const labelOf = (tab) => (TABS.find(([k]) => k === tab) || [])[1] || 'Statement';

  // A period as its two local calendar days.
  function dates(period, now, custom = {}) {
    const t = Dates.today(now);
    const y = Number(t.slice(0, 4)), m = Number(t.slice(5, 7));
    if (period === 'last') return { startDate: ymd(new Date(y, m - 2, 1)), endDate: ymd(new Date(y, m - 1, 0)) };
    if (period === 'quarter') return { startDate: ymd(new Date(y, Math.floor((m - 1) / 3) * 3, 1)), endDate: t };
    if (period === 'year') return { startDate: `${m >= 4 ? y : y - 1}-04-01`, endDate: t };
    if (period === 'custom') {
      const out = {};
      if (custom.from) out.startDate = custom.from;
      if (custom.to) out.endDate = custom.to;
      return out;
    }
    return { startDate: `${t.slice(0, 7)}-01`, endDate: t };
  }
  const queryOf = (d) => [d.startDate ? 'startDate=' + d.startDate : '', d.endDate ? 'endDate=' + d.endDate : ''].filter(Boolean).join('&');
  const periodLabel = (d) => `${d.startDate ? dayShown(d.startDate) : '—'} to ${d.endDate ? dayShown(d.endDate) : '—'}`;

  // India Standard Time days for the closing of the books.
  const istDay = (ms) => new Date(ms + IST_MS).toISOString().slice(0, 10);
  function dayWords(day) {
    if (!day) return '';
    const d = new Date(Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10))));
    return d.toLocaleDateString('en-IN', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  }
  function closingDays(now) {
    const today = istDay(now === undefined ? Date.now() : Number(now));
    const y = Number(today.slice(0, 4)), m = Number(today.slice(5, 7));
    const last = (yy, mm) => new Date(Date.UTC(yy, mm, 0)).toISOString().slice(0, 10);   // day 0 of the next month
    const q0 = Math.floor((m - 1) / 3) * 3;
    return { today, lastMonth: last(y, m - 1), lastQuarter: last(y, q0) };
  }
  // The closing day asked for, or the sentence that refuses it.
  function closeCheck(day, today) {
    if (!day) return { error: 'Pick the last day to close' };
    if (day >= today) return { error: 'The books can only be closed up to yesterday' };
    return { day };
  }

  const S = { tab: 'pnl', period: 'month', from: '', to: '', pnl: null, balance: null, cash: null, owner: null, loading: false, pane: null };

  function draw(pane, tab) {
    S.pane = pane;
    if (tab && TABS.some(([k]) => k === tab)) S.tab = tab;
    return load();
  }

  async function load() {
    S.loading = true;
    paint();
    const d = dates(S.period, undefined, { from: S.from, to: S.to });
    const q = queryOf(d);
    let claims = true;
    try { if (typeof Settings !== 'undefined' && typeof Settings.tax === 'function') claims = Settings.tax().claims !== false; } catch { /* claims */ }
    const soft = (p, key) => p.then((a) => (a && a[key]) || null, () => null);
    const [pnl, balance, cash, owner] = await Promise.all([
      soft(API.request('/accounting/pnl?' + q), 'pnl'),
      soft(API.request('/accounting/balance-sheet?' + q + (claims ? '' : '&itc=0')), 'balanceSheet'),
      soft(API.request('/accounting/cashflow?' + q), 'cashFlow'),
      soft(API.request('/accounting/capital'), 'capital')]);
    Object.assign(S, { pnl, balance, cash, owner, loading: false });
    paint();
  }

  const row = (label, value, cls = '') => `<tr class="${cls}"><td>${esc(label)}</td><td class="num">${esc(money(value))}</td></tr>`;
  const heading = (label) => `<tr class="bk-group"><td colspan="2">${esc(label)}</td></tr>`;
  const sheet = (rows) => `<table class="grid bk-sheet"><thead><tr><th>Line</th><th class="num">Amount</th></tr></thead><tbody>${rows}</tbody></table>`;
  const missing = (words) => `<div class="bk-wait">${esc(words)}${S.loading ? '' : ' Press Refresh, or check the connection.'}</div>`;
  const headOf = (e) => text(e._id) || text(e.category) || 'Other';
  const figOf = (e) => num(e.total !== undefined ? e.total : e.amount);

  function pnlTab(d) {
    const p = S.pnl;
    if (!p) return missing('Could not work out the profit and loss.');
    const net = num(p.netProfit);
    const heads = Array.isArray(p.expenseBreakdown) ? p.expenseBreakdown : [];
    let rows = row('Sales, as billed (with GST)', p.grossSales);
    if (num(p.gstCollected) > NOTHING) rows += row('Less: the GST on them — collected for the government', p.gstCollected, 'bk-less');
    if (num(p.returns) > NOTHING) rows += row('Less: returns (before GST)', p.returns, 'bk-less');
    rows += row('Revenue', p.revenue, 'bk-strong') + row('Less: what the goods cost you', p.cogs, 'bk-less') + row('Gross profit', p.grossProfit, 'bk-strong');
    if (heads.length) rows += heading('Expenses') + heads.map((e) => row(headOf(e), figOf(e), 'bk-less')).join('');
    rows += row('Total expenses', p.totalExpenses, 'bk-strong') + row(net < 0 ? 'Net loss' : 'Net profit', Math.abs(net), 'bk-strong');
    const returns = num(p.returnCount);
    return '<div class="bk-kpis">' + kpi('Sales', money(p.revenue)) + kpi('Gross profit', money(p.grossProfit)) + kpi('Expenses', money(p.totalExpenses))
      + kpi(net < 0 ? 'Loss' : 'Profit', money(Math.abs(net)), 'What is left after everything') + '</div>' + sheet(rows)
      + `<p class="bk-note">${esc(periodLabel(d))} · ${esc(num(p.invoiceCount))} bills${returns ? ` · ${returns} ${returns === 1 ? 'return' : 'returns'}` : ''}. Gross profit is revenue less what the goods on those bills cost you; net profit is what is left once everything else is paid. A return comes off in the period of its credit note, before GST, and the goods it put back on the shelf come off what the goods cost you.</p>`;
  }

  function gstWords(l) {
    if (!l || l.gstOutput === undefined) return '';
    let s = 'GST on your bills, less returns and what you recorded as paid to the government, is ' + money(l.gstOutput);
    s += l.gstClaims ? '; the input credit on your purchases and expenses, ' + money(l.gstInput) + ', comes off it.'
      : '. Your shop does not claim input credit (Settings → Taxes), so the GST you paid on purchases is in the cost of your stock.';
    return s + ' Paid GST? Record it under Cash & bank → In / out → GST paid to the government.';
  }

  function balanceTab() {
    const b = S.balance;
    if (!b) return missing('Could not work out the balance sheet.');
    const a = b.assets || {}, l = b.liabilities || {}, o = b.owner || {};
    const nz = (v) => Math.abs(num(v)) > NOTHING;
    let rows = heading('What the shop owns') + row('Stock, at what it cost', a.inventory) + row('Cash in hand', a.cashInHand) + row('In the bank', a.bankBalance)
      + row('Owed to you by customers', a.receivables);
    if (nz(a.gstCredit)) rows += row('GST input credit, to set off', a.gstCredit);
    if (nz(a.otherAssets)) rows += row('Other assets (your own ledgers)', a.otherAssets);
    rows += row('Total', a.totalAssets, 'bk-strong') + heading('What the shop owes') + row('Owed to distributors', l.vendorPayables) + row('GST payable', l.gstLiability);
    if (nz(l.ownerLoans)) rows += row('Loans taken for the shop', l.ownerLoans);
    if (nz(l.bankLoans)) rows += row('Bank loans (Cash & bank)', l.bankLoans);
    if (nz(l.otherLiabilities)) rows += row('Other liabilities (your own ledgers)', l.otherLiabilities);
    rows += row('Total', l.totalLiabilities, 'bk-strong') + row('What the shop is worth', b.equity, 'bk-strong');
    if (nz(o.capital) || nz(o.drawings)) {
      rows += heading("Of which, the owner's own") + row('Put in', o.capital, 'bk-less');
      if (nz(o.drawings)) rows += row('Taken out', o.drawings, 'bk-less');
    }
    return '<div class="bk-kpis">' + kpi('What you own', money(a.totalAssets)) + kpi('What you owe', money(l.totalLiabilities)) + kpi('Worth', money(b.equity)) + '</div>'
      + sheet(rows) + `<p class="bk-note">As it stands today — a balance sheet is a photograph, not a period. Stock is counted at what you paid for it, never at MRP. ${esc(gstWords(l))} `
      + (b.cashSource === 'estimated' ? 'Cash and bank here are ESTIMATED from the bills, because no account has been set up. Add one under Cash &amp; bank, with what was in it to start with, and this becomes a figure rather than a guess.'
        : 'Cash and bank are what the accounts screen shows — the same working out, so the two cannot disagree.') + '</p>';
  }

  function cashTab(d) {
    const c = S.cash;
    if (!c) return missing('Could not work out the cash flow.');
    const net = num(c.netCashFlow);
    const part = (title, list) => (Array.isArray(list) && list.length ? heading(title) + list.map((x) => row(text(x._id) || 'Not recorded', x.total, 'bk-less')).join('') : '');
    const rows = part('Received from sales', c.salesByMethod) + row('Total in', c.totalInflow, 'bk-strong')
      + part('Paid to distributors', c.purchasesByMethod) + part('Spent on expenses', c.expensesByMethod) + row('Total out', c.totalOutflow, 'bk-strong')
      + row(net < 0 ? 'Net out of the business' : 'Net into the business', Math.abs(net), 'bk-strong');
    return '<div class="bk-kpis">' + kpi('Came in', money(c.totalInflow)) + kpi('Went out', money(c.totalOutflow)) + kpi(net < 0 ? 'Short by' : 'Left over', money(Math.abs(net))) + '</div>'
      + sheet(rows) + `<p class="bk-note">${esc(periodLabel(d))}. Only money that actually MOVED — an unpaid bill is a sale, not cash.</p>`;
  }

  function ownerTab() {
    const o = S.owner;
    if (!o) return missing("Could not read the owner's entries.");
    const t = o.totals || {};
    const list = Array.isArray(o.entries) ? o.entries : [];
    const body = list.length ? list.map((e) => `<tr data-id="${esc(e._id)}"><td>${esc(dayShown(e.date))}</td><td>${esc(TYPE_WORD[e.type] || e.type)}</td><td>${esc(e.note)}</td>`
      + `<td class="num">${money(e.amount)}</td><td class="dr-acts"><button type="button" class="ghost" data-del>×</button></td></tr>`).join('')
      : '<tr><td colspan="5">Nothing recorded. Money you put into the shop, or take out of it, belongs here — nothing in the books can work it out on its own.</td></tr>';
    return '<div class="bk-kpis">' + kpi('Put in', money(t.capital)) + kpi('Taken out', money(t.drawings)) + kpi('Loans', money(t.loans)) + kpi("Owner's funds", money(t.netOwnerFunds)) + '</div>'
      + `<table class="grid"><thead><tr><th>Date</th><th>What</th><th>Note</th><th class="num">Amount</th><th class="dr-acts"></th></tr></thead><tbody>${body}</tbody></table>`;
  }

  function dataset() {
    const d = dates(S.period, undefined, { from: S.from, to: S.to });
    const base = { columns: [{ label: 'Line' }, { label: 'Amount', num: true }], kpis: [['Statement', labelOf(S.tab)], ['Period', S.tab === 'owner' ? 'All' : periodLabel(d)]] };
    const rows = [];
    const p = S.pnl, b = S.balance, c = S.cash, o = S.owner;
    const nz = (v) => Math.abs(num(v)) > NOTHING;
    if (S.tab === 'pnl' && p) {
      rows.push(['Sales, as billed (with GST)', num(p.grossSales)], ['GST on them', num(p.gstCollected)], ['Returns (before GST)', num(p.returns)],
        ['Revenue', num(p.revenue)], ['Cost of goods sold', num(p.cogs)], ['Gross profit', num(p.grossProfit)]);
      for (const e of p.expenseBreakdown || []) rows.push([headOf(e), figOf(e)]);
      rows.push(['Total expenses', num(p.totalExpenses)], ['Net profit', num(p.netProfit)]);
    } else if (S.tab === 'balance' && b) {
      const a = b.assets || {}, l = b.liabilities || {}, ow = b.owner || {};
      rows.push(['Stock at cost', num(a.inventory)], ['Cash in hand', num(a.cashInHand)], ['In the bank', num(a.bankBalance)], ['Owed by customers', num(a.receivables)]);
      if (nz(a.gstCredit)) rows.push(['GST input credit', num(a.gstCredit)]);
      if (nz(a.otherAssets)) rows.push(['Other assets', num(a.otherAssets)]);
      rows.push(['Total assets', num(a.totalAssets)], ['Owed to distributors', num(l.vendorPayables)], ['GST payable', num(l.gstLiability)]);
      for (const [k, w] of [['ownerLoans', 'Loans taken for the shop'], ['bankLoans', 'Bank loans'], ['otherLiabilities', 'Other liabilities']]) if (nz(l[k])) rows.push([w, num(l[k])]);
      rows.push(['Total liabilities', num(l.totalLiabilities)], ['Worth', num(b.equity)]);
      if (nz(ow.capital) || nz(ow.drawings)) rows.push(['Of which owner put in', num(ow.capital)], ['Owner took out', num(ow.drawings)]);
    } else if (S.tab === 'cash' && c) {
      for (const x of c.salesByMethod || []) rows.push(['Received — ' + (text(x._id) || 'not recorded'), num(x.total)]);
      rows.push(['Total in', num(c.totalInflow)]);
      for (const x of c.purchasesByMethod || []) rows.push(['Paid — ' + (text(x._id) || 'not recorded'), num(x.total)]);
      for (const x of c.expensesByMethod || []) rows.push(['Spent — ' + (text(x._id) || 'not recorded'), num(x.total)]);
      rows.push(['Total out', num(c.totalOutflow)], ['Net', num(c.netCashFlow)]);
    } else if (S.tab === 'owner' && o) {
      for (const e of o.entries || []) rows.push([text(e.date).slice(0, 10) + ' — ' + text(e.type) + (e.note ? ` (${e.note})` : ''), num(e.amount)]);
    } else if (['trial', 'journal', 'chart'].includes(S.tab)) {
      const held = typeof AccountantsBooks !== 'undefined' ? AccountantsBooks.lastDataset(S.tab) : null;
      return held ? Object.assign({}, held, { kpis: base.kpis.concat(held.kpis || []) }) : { columns: [{ label: 'Line' }], rows: [], kpis: base.kpis };
    }
    return Object.assign(base, { rows });
  }

  function paint() {
    const pane = S.pane;
    if (!pane) return;
    const d = dates(S.period, undefined, { from: S.from, to: S.to });
    const dated = !['owner', 'close'].includes(S.tab);
    const chips = TABS.map(([k, l]) => `<button type="button" data-tab="${k}" class="${k === S.tab ? 'bk-on' : ''}">${esc(l)}</button>`).join('');
    const periods = PERIODS.map(([k, l]) => `<option value="${k}"${k === S.period ? ' selected' : ''}>${esc(l)}</option>`).join('');
    let body;
    if (S.loading && ['pnl', 'balance', 'cash', 'owner'].includes(S.tab)) body = '<div class="bk-wait">Working it out…</div>';
    else if (S.tab === 'pnl') body = pnlTab(d);
    else if (S.tab === 'balance') body = balanceTab();
    else if (S.tab === 'cash') body = cashTab(d);
    else if (S.tab === 'owner') body = ownerTab();
    else body = '<div class="bk-box" data-box></div>';
    pane.innerHTML = '<div class="pg-head"><div class="pg-title">STATEMENTS</div><div class="pg-sub">Profit, worth, cash flow and the books</div></div>'
      + `<div class="topbar bk-tabs">${chips}</div><div class="topbar">`
      + (dated ? `<select data-period>${periods}</select>` + (S.period === 'custom' ? `<input ${Dates.dayBox(S.from)} data-from><input ${Dates.dayBox(S.to)} data-to>` : '') : '')
      + (S.tab === 'owner' ? '<button type="button" class="primary" data-add>Add entry</button>' : '')
      + '<button type="button" data-refresh>Refresh</button>' + Export.buttons() + '</div>'
      + `<div class="bk-scroll">${body}</div>`;
    wire(pane, d);
  }

  function wire(pane, d) {
    const on = (sel, ev, fn) => { const el = pane.querySelector(sel); if (el) el.addEventListener(ev, fn); };
    for (const b of pane.querySelectorAll('[data-tab]')) {
      b.addEventListener('click', () => {
        S.tab = b.getAttribute('data-tab');
        if ((S.tab === 'pnl' && !S.pnl) || (S.tab === 'balance' && !S.balance)) load(); else paint();
      });
    }
    on('[data-period]', 'change', (e) => { S.period = e.target.value; load(); });
    Dates.range(pane.querySelector('[data-from]'), pane.querySelector('[data-to]'), (ends) => { S.from = ends.from; S.to = ends.to; load(); });
    on('[data-refresh]', 'click', () => load());
    on('[data-add]', 'click', ownerEntry);
    for (const tr of pane.querySelectorAll('tr[data-id]')) {
      const del = tr.querySelector('[data-del]');
      if (!del || S.tab !== 'owner') continue;
      del.addEventListener('click', async () => {
        if (!(await B().confirmBox('Delete this entry?', 'It will stop counting towards what the shop is worth.'))) return;
        try {
          await API.request('/accounting/capital/' + encodeURIComponent(tr.getAttribute('data-id')), { method: 'DELETE' });
          tell('Deleted');
          load();
        } catch (e) { tell(said(e, 'Could not delete it'), true); }
      });
    }
    const box = pane.querySelector('[data-box]');
    const dirty = () => { S.pnl = null; S.balance = null; };
    if (box && typeof AccountantsBooks !== 'undefined') {
      if (S.tab === 'trial') AccountantsBooks.trialBalance(box, { from: d.startDate, to: d.endDate });
      if (S.tab === 'journal') AccountantsBooks.journal(box, { from: d.startDate, to: d.endDate, dirty });
      if (S.tab === 'chart') AccountantsBooks.chart(box);
    }
    if (box && S.tab === 'close') paintClose(box);
    Export.wire(pane, { title: labelOf(S.tab), sub: S.tab === 'owner' ? '' : periodLabel(d), stamp: 'statement', dataset });
  }

  function ownerEntry() {
    const html = "<h3>Owner's money</h3><div class=\"bk-hint\">Money you put into the shop, take out of it, or borrow for it. Nothing in the books can work these out on their own.</div>"
      + `<label class="bk-f">What<select data-type>${TYPES.map(([k, l]) => `<option value="${k}">${esc(l)}</option>`).join('')}</select></label>`
      + '<label class="bk-f">Amount *<input data-amount type="number" min="0" step="0.01"></label>'
      + `<label class="bk-f">Date<input data-day ${Dates.dayBox(Dates.today())}></label>`
      + '<label class="bk-f">Note<input data-note placeholder="Opening capital / for the new fridge"></label><div class="error" data-err></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Add</button></div>';
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const amount = Money.round2(num(q('[data-amount]').value));
        if (!(amount > 0)) { q('[data-err]').textContent = 'An amount is needed.'; return; }
        save.disabled = true;
        try {
          await API.request('/accounting/capital', { method: 'POST', body: { type: q('[data-type]').value, amount, date: q('[data-day]').value || Dates.today(), note: q('[data-note]').value.trim() } });
          close();
          tell('Recorded');
          load();
        } catch (e) { save.disabled = false; q('[data-err]').textContent = said(e, 'Could not save it.'); }
      });
      setTimeout(() => { if (back.isConnected) q('[data-amount]').focus(); }, 0);
    });
  }

  async function paintClose(box) {
    box.innerHTML = '<div class="bk-wait">Reading…</div>';
    let ans;
    try { ans = await API.request('/companies'); } catch (e) {
      box.innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read the business'))}</div>`;
      return;
    }
    if (S.tab !== 'close' || !box.isConnected) return;
    const list = ans && Array.isArray(ans.companies) ? ans.companies : [];
    const firm = list.find((c) => text(c._id || c.id) === text(ans.activeCompany)) || list.find((c) => c.isPrimary) || list[0];
    if (!firm) { box.innerHTML = '<div class="bk-wait">No business found for this login.</div>'; return; }
    const days = closingDays();
    const closed = text(firm.booksLockedBefore) ? istOf(firm.booksLockedBefore) : '';
    box.innerHTML = `<div class="bk-state${closed ? ' closed' : ''}"><b>${closed ? 'Books closed up to ' + esc(dayWords(closed)) : 'The books are open'}</b>`
      + `<div>${esc(firm.name)}${list.length > 1 ? ' — each business closes its own books' : ''}</div></div>`
      + '<p class="bk-note">Close the books once a month\'s GST return is filed. After that, nothing dated on or before the closing day can be made, changed or deleted — no bill, purchase, expense, payment, note or transfer. A mistake in a closed month is put right with a credit or debit note dated today, which is how a filed return is meant to be corrected.</p>'
      + `<label class="bk-f">Close the books up to<input ${Dates.dayBox(closed || days.lastMonth)} data-day max="${days.today}"></label>`
      + '<div class="bk-chips"><button type="button" class="ghost" data-end="month">End of last month</button><button type="button" class="ghost" data-end="quarter">End of last quarter</button></div>'
      + `<div class="bk-chips"><button type="button" class="primary" data-close>${closed ? 'Move the closing day' : 'Close the books'}</button>`
      + (closed ? '<button type="button" class="ghost" data-reopen>Reopen the books</button>' : '') + '</div>'
      + '<p class="bk-note">Only the owner can close or reopen the books.</p>';
    const q = (s) => box.querySelector(s);
    for (const b of box.querySelectorAll('[data-end]')) b.addEventListener('click', () => { q('[data-day]').value = b.getAttribute('data-end') === 'month' ? days.lastMonth : days.lastQuarter; });
    const put = async (day) => {
      try {
        await API.request('/companies/' + encodeURIComponent(firm._id || firm.id), { method: 'PUT', body: { booksLockedBefore: day } });
        tell(day ? 'Books closed up to ' + dayWords(day) : 'The books are open again');
        paintClose(box);
      } catch (e) { tell(said(e, 'Could not change the books'), true); }
    };
    q('[data-close]').addEventListener('click', async () => {
      const c = closeCheck(q('[data-day]').value, closingDays().today);
      if (c.error) { tell(c.error, true); return; }
      if (await B().confirmBox('Close the books up to ' + dayWords(c.day) + '?', 'Nothing dated on or before that day can be made, changed or deleted until the books are reopened.')) put(c.day);
    });
    const re = q('[data-reopen]');
    if (re) re.addEventListener('click', async () => {
      if (await B().confirmBox('Reopen the books?', esc('Everything up to ' + dayWords(closed) + ' can be changed again — including bills already filed in a GST return.'))) put(null);
    });
  }

  // A stored closing day as an India Standard Time day.
  const istOf = (v) => { const s = text(v); return /^\d{4}-\d{2}-\d{2}$/.test(s) ? s : Number.isNaN(Date.parse(s)) ? '' : istDay(Date.parse(s)); };

  return { draw, TABS, PERIODS, dataset, dates, periodLabel, closingDays, closeCheck, dayWords, istOf, gstWords };
})();
