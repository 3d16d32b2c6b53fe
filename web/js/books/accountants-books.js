// The accountant's books: the trial balance, the chart of accounts, the
// journal, the ageing of dues, the bank's statement against the books and one
// account's statement. Every figure is the server's, read from the one set of
// postings that Cash & bank and the party ledgers read too; nothing but a
// screen's own sums is added up here.
const AccountantsBooks = (() => {
  const GROUPS = Object.freeze(['asset', 'liability', 'equity', 'income', 'expense']);
  const GROUP_WORD = Object.freeze({ asset: 'What the shop has', liability: 'What the shop owes', equity: "The owner's share",
    income: 'Income', expense: 'Expenses' });
  const NOTHING = 0.004;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const money = (v) => Money.money(v);
  const B = () => (typeof Billing !== 'undefined' ? Billing : null);
  const tell = (msg, bad) => { const b = B(); if (b) b.toast(msg, bad); };
  const said = (e, fallback) => (e && e.message ? e.message : fallback);
  const dayShown = (v) => { const d = Dates.day(text(v).slice(0, 10)); return d ? d.slice(8, 10) + '-' + d.slice(5, 7) + '-' + d.slice(0, 4) : ''; };
  const periodQuery = (from, to) => [from ? 'startDate=' + from : '', to ? 'endDate=' + to : ''].filter(Boolean).join('&');
  const kpi = (label, value, cls) => `<div class="kpi${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><b>${esc(value)}</b></div>`;

  // A signed balance in the book-keeper's two columns.
  const drcr = (v) => { const n = num(v); return n > NOTHING ? { dr: n, cr: 0 } : n < -NOTHING ? { dr: 0, cr: -n } : { dr: 0, cr: 0 }; };
  const cell = (v) => (v > NOTHING ? money(v) : '—');

  const last = {};
  const lastDataset = (tab) => last[tab] || null;

  // ---- Trial balance ----

  async function trialBalance(box, { from, to } = {}) {
    box.innerHTML = '<div class="bk-wait">Adding up every ledger…</div>';
    let tb;
    try {
      const a = await API.request('/accounting/trial-balance?' + periodQuery(from, to));
      tb = a && a.trialBalance;
      if (!tb) throw new Error('Could not read it');
    } catch (e) {
      box.innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      return;
    }
    const rows = Array.isArray(tb.rows) ? tb.rows : [];
    const t = tb.totals || {};
    const p = tb.period || {};
    const profit = num(p.profit);
    let body = '';
    for (const g of GROUPS) {
      const mine = rows.filter((r) => r.group === g);
      if (!mine.length) continue;
      body += `<tr class="bk-group"><td colspan="7">${esc(GROUP_WORD[g])}</td></tr>`;
      for (const r of mine) {
        const o = drcr(r.opening), c = drcr(r.closing);
        body += `<tr${r.suspense ? ' class="bk-suspense"' : ''}><td>${esc(r.name)}`
          + (r.contra ? ' <small>(less)</small>' : '') + (r.suspense ? ' <small>— money that moved, drawer not named</small>' : '') + '</td>'
          + `<td class="num">${cell(o.dr)}</td><td class="num">${cell(o.cr)}</td><td class="num">${cell(num(r.debit))}</td>`
          + `<td class="num">${cell(num(r.credit))}</td><td class="num">${cell(c.dr)}</td><td class="num">${cell(c.cr)}</td></tr>`;
      }
    }
    if (!rows.length) body = '<tr><td colspan="7">Nothing posted in this period.</td></tr>';
    const foot = rows.length ? `<tfoot><tr class="bk-total"><td>Total</td>${['openingDr', 'openingCr', 'debit', 'credit', 'closingDr', 'closingCr']
      .map((k) => `<td class="num">${money(t[k])}</td>`).join('')}</tr></tfoot>` : '';
    box.innerHTML = '<div class="bk-kpis">'
      + (tb.balanced ? kpi('Balanced', '✓', 'good') : kpi('Out of balance', money(tb.difference), 'bad'))
      + kpi('Income in the period', money(p.income)) + kpi('Expenses in the period', money(p.expenses))
      + kpi((profit < 0 ? 'Loss' : 'Profit') + ' in the period', money(Math.abs(profit)), profit < 0 ? 'bad' : 'good') + '</div>'
      + '<div class="tablewrap"><table class="grid bk-tb"><thead><tr><th>Ledger</th><th class="num">Opening Dr</th><th class="num">Opening Cr</th>'
      + '<th class="num">Debit</th><th class="num">Credit</th><th class="num">Closing Dr</th><th class="num">Closing Cr</th></tr></thead>'
      + `<tbody>${body}</tbody>${foot}</table></div>`
      + '<p class="bk-note">Every ledger, from the same rows Cash &amp; bank and the party ledgers read: a bill is a debit to the customer and a credit to Sales and GST; a payment is a credit to the drawer it left. Income and expense ledgers open at nothing — what was earned before the period is the one line “Profit of earlier periods”. '
      + `Stock is not a ledger here: the shelf at cost is ${esc(money(tb.memo && tb.memo.closingStock))}, on the balance sheet.`
      + (tb.stated === false ? ' No drawer or bank has been named on Cash &amp; bank yet, so money is shown by how it was paid.' : '') + '</p>';
    last.trial = {
      columns: [{ label: 'Group' }, { label: 'Ledger' }].concat(['Opening Dr', 'Opening Cr', 'Debit', 'Credit', 'Closing Dr', 'Closing Cr'].map((label) => ({ label, num: true }))),
      rows: rows.map((r) => {
        const o = drcr(r.opening), c = drcr(r.closing);
        return [GROUP_WORD[r.group] || text(r.group), text(r.name), o.dr, o.cr, num(r.debit), num(r.credit), c.dr, c.cr];
      }),
      kpis: [['Balanced', tb.balanced ? 'yes' : 'no — off by ' + money(tb.difference)], ['Profit in the period', money(profit)],
        ['Closing stock (memo)', money(tb.memo && tb.memo.closingStock)]],
    };
  }

  // ---- Chart of accounts ----

  let chartHeld = null;
  async function loadChart(fresh) {
    if (chartHeld && !fresh) return chartHeld;
    const a = await API.request('/accounting/chart');
    chartHeld = a && Array.isArray(a.ledgers) ? a.ledgers : [];
    return chartHeld;
  }

  async function chart(box) {
    box.innerHTML = '<div class="bk-wait">Reading the chart…</div>';
    let list;
    try { list = await loadChart(true); } catch (e) {
      box.innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      return;
    }
    const groupOpts = GROUPS.map((g) => `<option value="${g}">${esc(GROUP_WORD[g])}</option>`).join('');
    let cols = '';
    for (const g of GROUPS) {
      const mine = list.filter((l) => l.group === g);
      if (!mine.length) continue;
      cols += `<div class="bk-col"><h4>${esc(GROUP_WORD[g])}</h4>` + mine.map((l) => {
        const closed = l.active === false;
        const n = num(l.journalLines);
        const own = !l.system && l.custom;
        return `<div class="bk-ledger${closed ? ' closed' : ''}" data-key="${esc(l.key)}"><b>${esc(l.name)}</b>`
          + (l.system ? '' : ' <span class="chip">added by you</span>')
          + (l.note ? `<div class="bk-small">${esc(l.note)}</div>` : '')
          + `<div class="bk-small">${!l.journalable ? 'moves through its own screen' : n ? `${n} journal line${n > 1 ? 's' : ''}` : 'journal'}</div>`
          + (own ? `<div><button type="button" class="ghost" data-edit>Edit</button> <button type="button" class="ghost" data-close>${closed ? 'Reopen' : 'Close'}</button>`
            + (n ? '' : ' <button type="button" class="ghost" data-del title="Delete">×</button>') + '</div>' : '')
          + '</div>';
      }).join('') + '</div>';
    }
    box.innerHTML = '<div class="bk-addledger"><label>Add a ledger<input data-name maxlength="80" placeholder="Furniture, Depreciation, Interest received…"></label>'
      + `<label>Where it sits<select data-group>${groupOpts}</select></label>`
      + '<label>Note<input data-note maxlength="200" placeholder="What goes here"></label><button type="button" class="primary" data-add>Add</button></div>'
      + `<div class="bk-chart">${cols}</div>`
      + '<p class="bk-note">Most of the chart is the documents\' own: every drawer and bank on Cash &amp; bank, Sales, Purchases, GST, each expense head, debtors, creditors, the owner\'s capital. Add what those cannot say — a fixed asset, depreciation, interest received, a partner\'s account — and move it with a journal entry. Debtors and creditors are not for the journal: a party ledger needs a party, so those move through bills, khata and vouchers.</p>';
    last.chart = {
      columns: [{ label: 'Group' }, { label: 'Ledger' }, { label: 'Kind' }, { label: 'Journal lines', num: true }],
      rows: list.map((l) => [GROUP_WORD[l.group] || text(l.group), text(l.name), l.system ? 'system' : 'added', num(l.journalLines)]),
      kpis: [['Ledgers', String(list.length)]],
    };
    const q = (s) => box.querySelector(s);
    q('[data-add]').addEventListener('click', async () => {
      const name = q('[data-name]').value.trim();
      if (!name) { tell('What is the ledger called?', true); return; }
      try {
        await API.request('/accounting/chart', { method: 'POST', body: { name, group: q('[data-group]').value, note: q('[data-note]').value.trim() } });
        tell(name + ' added');
        chart(box);
      } catch (e) { tell(said(e, 'Could not add it'), true); }
    });
    for (const el of box.querySelectorAll('.bk-ledger')) {
      const l = list.find((x) => x.key === el.getAttribute('data-key'));
      const on = (sel, fn) => { const b = el.querySelector(sel); if (b) b.addEventListener('click', fn); };
      const path = () => '/accounting/chart/' + encodeURIComponent(l.custom);
      on('[data-edit]', () => editLedger(l, () => chart(box)));
      on('[data-close]', async () => {
        try { await API.request(path(), { method: 'PUT', body: { active: l.active === false } }); chart(box); } catch (e) { tell(said(e, 'Could not change it'), true); }
      });
      on('[data-del]', async () => {
        if (!(await B().confirmBox('Delete ' + l.name + '?', 'No journal entry names it, so nothing is lost.'))) return;
        try { await API.request(path(), { method: 'DELETE' }); chart(box); } catch (e) { tell(said(e, 'Could not delete it'), true); }
      });
    }
  }

  function editLedger(l, after) {
    const html = `<h3>${esc(l.name)}</h3><label class="bk-f">Name<input data-name maxlength="80" value="${esc(l.name)}"></label>`
      + `<label class="bk-f">Note<input data-note maxlength="200" value="${esc(l.note)}"></label>`
      + `<div class="bk-hint">Its group (${esc(GROUP_WORD[l.group] || l.group)}) stays: moving a ledger between statements would move its history with it.</div>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Save</button></div>';
    B().modal(html, (back, close) => {
      back.querySelector('[data-cancel]').addEventListener('click', close);
      back.querySelector('[data-save]').addEventListener('click', async () => {
        try {
          await API.request('/accounting/chart/' + encodeURIComponent(l.custom), { method: 'PUT',
            body: { name: back.querySelector('[data-name]').value.trim(), note: back.querySelector('[data-note]').value.trim() } });
          close();
          after();
        } catch (e) { tell(said(e, 'Could not save it'), true); }
      });
    });
  }

  // ---- Journal ----

  const amountOf = (entry) => r2((Array.isArray(entry.lines) ? entry.lines : []).reduce((s, l) => s + num(l.debit), 0));

  async function journal(box, { from, to, dirty } = {}) {
    box.innerHTML = '<div class="bk-wait">Reading the journal…</div>';
    let entries;
    try {
      const a = await API.request('/accounting/journal?' + periodQuery(from, to));
      entries = a && Array.isArray(a.entries) ? a.entries : [];
    } catch (e) {
      box.innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      return;
    }
    const posted = r2(entries.reduce((s, e) => s + amountOf(e), 0));
    const again = () => { if (typeof dirty === 'function') dirty(); journal(box, { from, to, dirty }); };
    let body = entries.map((e) => {
      const lines = (Array.isArray(e.lines) ? e.lines : []).map((l) => `<div class="${num(l.debit) > NOTHING ? '' : 'bk-cr'}">${num(l.debit) > NOTHING ? 'Dr' : 'Cr'} ${esc(l.name || l.ledger)} ${money(num(l.debit) > NOTHING ? l.debit : l.credit)}</div>`).join('');
      return `<tr data-id="${esc(e._id)}"><td><b>${esc(e.voucherNo)}</b>${e.reference ? `<div class="bk-small">${esc(e.reference)}</div>` : ''}</td>`
        + `<td>${esc(dayShown(e.date))}</td><td>${esc(e.narration || '—')}</td><td class="bk-jl">${lines}</td><td class="num">${money(amountOf(e))}</td>`
        + '<td class="dr-acts"><button type="button" class="ghost" data-edit>Edit</button> <button type="button" class="ghost" data-del>×</button></td></tr>';
    }).join('');
    if (!entries.length) body = '<tr><td colspan="6">No journal entries in this period. Depreciation, interest the bank credited, a provision, a correction the accountant asks for — those go here.</td></tr>';
    box.innerHTML = `<div class="bk-kpis">${kpi('Entries', String(entries.length))}${kpi('Amount posted', money(posted))}`
      + '<button type="button" class="primary" data-new>New journal entry</button></div>'
      + '<div class="tablewrap"><table class="grid"><thead><tr><th>Voucher</th><th>Date</th><th>Narration</th><th>Lines</th><th class="num">Amount</th><th class="dr-acts"></th></tr></thead>'
      + `<tbody>${body}</tbody></table></div>`
      + '<p class="bk-note">A journal entry moves any two ledgers the documents cannot: it must balance to the paisa, and a line on a drawer or bank moves that account at once — Cash &amp; bank, the day book and the trial balance all read it.</p>';
    last.journal = {
      columns: [{ label: 'Voucher' }, { label: 'Date' }, { label: 'Narration' }, { label: 'Ledger' }, { label: 'Debit', num: true }, { label: 'Credit', num: true }],
      rows: entries.flatMap((e) => (Array.isArray(e.lines) ? e.lines : []).map((l) => [text(e.voucherNo), dayShown(e.date), text(e.narration), text(l.name || l.ledger), num(l.debit), num(l.credit)])),
      kpis: [['Entries', String(entries.length)], ['Amount posted', money(posted)]],
    };
    box.querySelector('[data-new]').addEventListener('click', () => journalDialog({ onSaved: again }));
    for (const tr of box.querySelectorAll('tr[data-id]')) {
      const e = entries.find((x) => text(x._id) === tr.getAttribute('data-id'));
      tr.querySelector('[data-edit]').addEventListener('click', () => journalDialog({ entry: e, onSaved: again }));
      tr.querySelector('[data-del]').addEventListener('click', async () => {
        if (!(await B().confirmBox('Delete ' + (e.voucherNo || 'this entry') + '?', 'Every ledger it touched goes back to what it was.'))) return;
        try {
          await API.request('/accounting/journal/' + encodeURIComponent(e._id), { method: 'DELETE' });
          tell('Entry deleted');
          again();
        } catch (x) { tell(said(x, 'Could not delete it'), true); }
      });
    }
  }

  // The lines a dialog would post, or the sentence that refuses them.
  function checkLines(lines) {
    const figure = (l) => num(l.debit) > NOTHING || num(l.credit) > NOTHING;
    const kept = lines.filter((l) => text(l.ledger) && figure(l));
    if (kept.length < 2) return { error: 'At least two lines — one debit, one credit.' };
    if (lines.some((l) => !text(l.ledger) && figure(l))) return { error: 'Pick a ledger for every line with an amount.' };
    const dr = r2(kept.reduce((s, l) => s + num(l.debit), 0));
    const cr = r2(kept.reduce((s, l) => s + num(l.credit), 0));
    if (Math.abs(dr - cr) > NOTHING) return { error: `It does not balance — Dr ${money(dr)}, Cr ${money(cr)}.` };
    return { lines: kept.map((l) => ({ ledger: text(l.ledger), debit: r2(num(l.debit)), credit: r2(num(l.credit)) })), dr };
  }

  async function journalDialog({ entry, onSaved } = {}) {
    let ledgers;
    try { ledgers = (await loadChart(false)).filter((l) => l.journalable && l.active !== false); } catch (e) {
      tell(said(e, 'Could not read the chart'), true);
      return;
    }
    const editing = !!entry;
    const lines = editing && Array.isArray(entry.lines) && entry.lines.length
      ? entry.lines.map((l) => ({ ledger: text(l.ledger), debit: num(l.debit) > NOTHING ? num(l.debit) : '', credit: num(l.credit) > NOTHING ? num(l.credit) : '' }))
      : [{ ledger: '', debit: '', credit: '' }, { ledger: '', debit: '', credit: '' }];
    const chooser = (on) => '<option value="">— pick a ledger —</option>' + GROUPS.map((g) => {
      const mine = ledgers.filter((l) => l.group === g);
      return mine.length ? `<optgroup label="${esc(GROUP_WORD[g])}">${mine.map((l) => `<option value="${esc(l.key)}"${l.key === on ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</optgroup>` : '';
    }).join('');
    const today = Dates.today();
    const day = editing ? Dates.day(text(entry.date).slice(0, 10)) || today : today;
    const html = `<h3>${editing ? esc(entry.voucherNo || 'Journal entry') : 'New journal entry'}</h3>`
      + `<label class="bk-f">Date<input ${Dates.dayBox(day)} data-day max="${today}"></label>`
      + `<label class="bk-f">Reference<input data-ref maxlength="80" placeholder="Bill no., statement line…" value="${esc(editing ? entry.reference : '')}"></label>`
      + `<label class="bk-f">Narration<input data-narr maxlength="300" value="${esc(editing ? entry.narration : '')}"></label>`
      + '<table class="bk-lines"><thead><tr><th>Ledger</th><th>Debit</th><th>Credit</th><th></th></tr></thead><tbody data-lines></tbody></table>'
      + '<button type="button" class="ghost" data-add-line>Add a line</button> <span data-sum></span>'
      + '<div class="error" data-err></div>'
      + `<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>${editing ? 'Save' : 'Post it'}</button></div>`;
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const sum = () => {
        const dr = r2(lines.reduce((s, l) => s + num(l.debit), 0)), cr = r2(lines.reduce((s, l) => s + num(l.credit), 0));
        const off = Math.abs(r2(dr - cr));
        const el = q('[data-sum]');
        el.textContent = `Dr ${money(dr)} · Cr ${money(cr)}` + (off > NOTHING ? ` · off by ${money(off)}` : dr > NOTHING ? ' · balanced' : '');
        el.classList.toggle('bad', off > NOTHING);
      };
      const drawLines = () => {
        q('[data-lines]').innerHTML = lines.map((l, i) => `<tr data-i="${i}"><td><select data-k="ledger">${chooser(l.ledger)}</select></td>`
          + `<td><input data-k="debit" type="number" min="0" step="0.01" value="${esc(l.debit)}"></td>`
          + `<td><input data-k="credit" type="number" min="0" step="0.01" value="${esc(l.credit)}"></td>`
          + '<td><button type="button" class="ghost" data-drop>×</button></td></tr>').join('');
        sum();
      };
      drawLines();
      q('[data-lines]').addEventListener('input', (ev) => {
        const tr = ev.target.closest('tr[data-i]');
        const k = ev.target.getAttribute('data-k');
        if (!tr || !k) return;
        const l = lines[Number(tr.getAttribute('data-i'))];
        l[k] = ev.target.value;
        // A line is a debit or a credit: typing one empties the other.
        const other = k === 'debit' ? 'credit' : k === 'credit' ? 'debit' : '';
        if (other && num(ev.target.value) > 0) { l[other] = ''; tr.querySelector(`[data-k="${other}"]`).value = ''; }
        sum();
      });
      q('[data-lines]').addEventListener('change', (ev) => {
        const tr = ev.target.closest('tr[data-i]');
        if (tr && ev.target.getAttribute('data-k') === 'ledger') lines[Number(tr.getAttribute('data-i'))].ledger = ev.target.value;
      });
      q('[data-lines]').addEventListener('click', (ev) => {
        const b = ev.target.closest('[data-drop]');
        if (!b) return;
        lines.splice(Number(b.closest('tr').getAttribute('data-i')), 1);
        drawLines();
      });
      q('[data-add-line]').addEventListener('click', () => { lines.push({ ledger: '', debit: '', credit: '' }); drawLines(); });
      q('[data-cancel]').addEventListener('click', close);
      q('[data-save]').addEventListener('click', async () => {
        const c = checkLines(lines);
        const err = q('[data-err]');
        if (c.error) { err.textContent = c.error; return; }
        const body = { date: q('[data-day]').value || Dates.today(), narration: q('[data-narr]').value.trim(), reference: q('[data-ref]').value.trim(), lines: c.lines };
        try {
          if (editing) await API.request('/accounting/journal/' + encodeURIComponent(entry._id), { method: 'PUT', body });
          else await API.request('/accounting/journal', { method: 'POST', body });
          close();
          tell(editing ? 'Entry saved' : money(c.dr) + ' posted');
          if (typeof onSaved === 'function') onSaved();
        } catch (e) { err.textContent = said(e, 'Could not save it.'); }
      });
    });
  }

  // ---- The account screens' periods ----

  const PERIODS = Object.freeze([['month', 'This month'], ['last', 'Last month'], ['quarter', '3 months'], ['year', 'This year'],
    ['all', 'Everything'], ['custom', 'Dates…']]);
  const pad2 = (n) => String(n).padStart(2, '0');
  // A period as two local days ('' where open); the financial year starts on 1 April.
  function periodDays(key, custom = {}, now) {
    const today = Dates.today(now);
    const y = Number(today.slice(0, 4)), m = Number(today.slice(5, 7));
    switch (key) {
      case 'month': return { from: today.slice(0, 8) + '01', to: today };
      case 'last': { const end = Dates.daysBack(Number(today.slice(8, 10)), now); return { from: end.slice(0, 8) + '01', to: end }; }
      case 'quarter': { const k = y * 12 + (m - 1) - 2; return { from: Math.floor(k / 12) + '-' + pad2((k % 12) + 1) + '-01', to: today }; }
      case 'year': return { from: (m >= 4 ? y : y - 1) + '-04-01', to: today };
      case 'all': return { from: '', to: '' };
      default: return { from: Dates.day(custom.from) || '', to: Dates.day(custom.to) || '' };
    }
  }
  const periodWords = ({ from, to }) => (!from && !to ? 'Everything' : (from ? dayShown(from) : '—') + ' to ' + (to ? dayShown(to) : '—'));
  const periodBar = (st) => `<select data-period>${PERIODS.map(([k, w]) => `<option value="${k}"${k === st.period ? ' selected' : ''}>${esc(w)}</option>`).join('')}</select>`
    + (st.period === 'custom' ? `<input ${Dates.dayBox(st.custom.from)} data-from><input ${Dates.dayBox(st.custom.to)} data-to title="To — this day is included">` : '');
  const kpiUnder = (label, value, cls, under) => `<div class="kpi${cls ? ' ' + cls : ''}"><span>${esc(label)}</span><b>${esc(value)}</b>${under ? `<small class="bk-small">${esc(under)}</small>` : ''}</div>`;
  const shown = (v) => (v === null || v === undefined || v === '' ? null : num(v));
  const figure = (v) => (num(v) > NOTHING ? money(v) : '');
  const openAccount = (a) => a && a.active !== false;
  async function accountsOffered() {
    try { const a = await API.request('/accounts'); return (a && Array.isArray(a.accounts) ? a.accounts : []).filter(openAccount); } catch { return []; }
  }
  // The period chooser and the custom boxes, wired to one screen's state.
  function wirePeriod(bar, st, redraw, read) {
    bar.querySelector('[data-period]').addEventListener('change', (e) => { st.period = e.target.value; redraw(); read(); });
    Dates.range(bar.querySelector('[data-from]'), bar.querySelector('[data-to]'), (ends) => { Object.assign(st.custom, ends); read(); });
  }
  function exportButtons(pane, o) {
    for (const el of pane.querySelectorAll('[data-export]')) {
      el.addEventListener('click', () => {
        const run = el.getAttribute('data-export') === 'excel' ? Export.excelOf : Export.pdfOf;
        run(pane, o()).catch((e) => console.error('export:', e));
      });
    }
  }

  // ---- Ageing of dues ----

  const Ageing = (() => {
    const VIEWS = Object.freeze([['get', 'Owed to you'], ['give', 'You owe'], ['msme', 'MSME · 45 days']]);
    const S = { view: 'get', asOf: '', ageing: null, pane: null };
    const bandsOf = (a) => (Array.isArray(a && a.buckets) ? a.buckets : []).map((b) => (Array.isArray(b) ? { key: text(b[0]), label: text(b[1]) } : { key: text(b.key), label: text(b.label) }));
    const body = () => S.pane && S.pane.querySelector('[data-body]');

    function draw(pane) {
      S.pane = pane;
      S.asOf = Dates.today();
      pane.innerHTML = '<div class="pg-head"><div class="pg-title">AGEING &amp; MSME</div><div class="pg-sub">Who owes, and is owed, for how long — and the MSME suppliers past 45 days.</div></div>'
        + `<div class="topbar"><span class="bk-chips">${VIEWS.map(([k, w]) => `<button type="button" class="ghost" data-view="${k}">${esc(w)}</button>`).join('')}</span>`
        + `<label>As at <input ${Dates.dayBox(S.asOf)} data-asof max="${S.asOf}"></label><button type="button" data-refresh>Refresh</button>${Export.buttons()}</div>`
        + '<div class="bk-scroll" data-body><div class="bk-wait">Working it out…</div></div>';
      for (const b of pane.querySelectorAll('[data-view]')) b.addEventListener('click', () => { S.view = b.getAttribute('data-view'); paint(); });
      pane.querySelector('[data-asof]').addEventListener('change', (e) => { S.asOf = e.target.value || Dates.today(); read(); });
      pane.querySelector('[data-refresh]').addEventListener('click', () => read());
      exportButtons(pane, () => ({ title: titleOf(), sub: 'As at ' + dayShown(S.asOf), stamp: 'ageing', dataset }));
      marks();
      return read();
    }

    async function read() {
      const pane = S.pane;
      try {
        const a = await API.request('/accounting/ageing?asOf=' + encodeURIComponent(S.asOf));
        if (S.pane !== pane) return;
        if (!a || !a.ageing) throw new Error('Could not read it');
        S.ageing = a.ageing;
        paint();
      } catch (e) {
        if (body()) body().innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      }
    }

    const marks = () => { for (const b of S.pane.querySelectorAll('[data-view]')) b.classList.toggle('bk-on', b.getAttribute('data-view') === S.view); };
    const titleOf = () => (S.view === 'msme' ? 'MSME suppliers past 45 days' : S.view === 'get' ? 'Receivable ageing' : 'Payable ageing');
    const msmeOf = () => (S.ageing && S.ageing.msme) || {};
    const limit = () => (msmeOf().days === undefined || msmeOf().days === null ? 45 : num(msmeOf().days));

    function paint() {
      if (!S.pane || !S.ageing) return;
      marks();
      const a = S.ageing;
      const el = body();
      if (S.view === 'msme') {
        const m = msmeOf();
        const rows = (Array.isArray(m.suppliers) ? m.suppliers : []).flatMap((sup) => (Array.isArray(sup.bills) ? sup.bills : []).map((b, i) => `<tr>`
          + `<td>${i ? '' : `<b>${esc(sup.name)}</b>`}</td><td>${i ? '' : esc(sup.udyam)}</td><td>${esc(b.ref || '—')}</td><td>${esc(dayShown(b.at))}</td>`
          + `<td class="num bad">${esc(num(b.days))}</td><td class="num">${money(b.due)}</td></tr>`)).join('');
        const none = num(m.known) > 0 ? 'Nothing owed to an MSME supplier past 45 days.'
          : 'No supplier has an Udyam number on the card yet. Add it on the supplier\'s card and their unpaid bills are watched here.';
        el.innerHTML = `<div class="bk-kpis">${kpi('MSME suppliers on file', String(num(m.known)))}${kpi('Unpaid past ' + limit() + ' days', money(m.total), num(m.total) > NOTHING ? 'bad' : '')}</div>`
          + '<div class="tablewrap"><table class="grid"><thead><tr><th>Supplier</th><th>Udyam</th><th>Bill</th><th>Date</th><th class="num">Days</th><th class="num">Due</th></tr></thead>'
          + `<tbody>${rows || `<tr><td colspan="6">${esc(none)}</td></tr>`}</tbody></table></div>`
          + '<p class="bk-note">Income Tax section 43B(h): an amount owed to a micro or small supplier and not paid within 45 days of acceptance (15 days where there is no written agreement) is not allowed as a deduction in that year. A supplier with an Udyam number on the card is treated as one.</p>';
        return;
      }
      const get = S.view === 'get';
      const t = (a.totals && a.totals[get ? 'receivable' : 'payable']) || {};
      const bands = bandsOf(a);
      const parties = Array.isArray(a[get ? 'receivables' : 'payables']) ? a[get ? 'receivables' : 'payables'] : [];
      const bandCell = (r, k) => (num(r[k]) > NOTHING ? (k === 'b3' ? `<b class="bad">${money(r[k])}</b>` : money(r[k])) : '—');
      const rows = parties.map((r) => `<tr><td><b>${esc(r.name)}</b>${r.phone ? `<div class="bk-small">${esc(r.phone)}</div>` : ''}${r.udyam ? '<div class="bk-small">MSME</div>' : ''}</td>`
        + `<td class="num"><b>${money(r.total)}</b></td>${bands.map((b) => `<td class="num">${bandCell(r, b.key)}</td>`).join('')}<td>${esc(dayShown(r.oldest))}</td></tr>`).join('');
      el.innerHTML = `<div class="bk-kpis">${kpi(get ? 'Owed to you' : 'You owe', money(t.total))}`
        + bands.map((b) => kpi(b.label, money(t[b.key]), b.key === 'b3' && num(t[b.key]) > NOTHING ? 'bad' : '')).join('') + '</div>'
        + `<div class="tablewrap"><table class="grid"><thead><tr><th>${get ? 'Customer' : 'Supplier'}</th><th class="num">Total</th>`
        + bands.map((b) => `<th class="num">${esc(b.label)}</th>`).join('') + '<th>Oldest</th></tr></thead>'
        + `<tbody>${rows || `<tr><td colspan="${bands.length + 3}">Nothing outstanding.</td></tr>`}</tbody></table></div>`
        + `<p class="bk-note">${get ? 'A bill\'s credit part less what was collected, and udhaar the khata carries with no bill, aged from the day it was made.'
          : 'Each purchase bill less what was paid on it, aged from the bill\'s date.'} The over-90 column is the money to chase first.</p>`;
    }

    function dataset() {
      const a = S.ageing || {};
      const asAt = ['As at', dayShown(S.asOf)];
      if (S.view === 'msme') {
        const m = msmeOf();
        return {
          columns: [{ label: 'Supplier' }, { label: 'Udyam' }, { label: 'Bill' }, { label: 'Date' }, { label: 'Days', num: true }, { label: 'Due', num: true }],
          rows: (Array.isArray(m.suppliers) ? m.suppliers : []).flatMap((sup) => (Array.isArray(sup.bills) ? sup.bills : [])
            .map((b) => [text(sup.name), text(sup.udyam), text(b.ref), dayShown(b.at), num(b.days), num(b.due)])),
          kpis: [['Past 45 days', money(m.total)], asAt],
        };
      }
      const get = S.view === 'get';
      const t = (a.totals && a.totals[get ? 'receivable' : 'payable']) || {};
      const bands = bandsOf(a);
      const parties = Array.isArray(a[get ? 'receivables' : 'payables']) ? a[get ? 'receivables' : 'payables'] : [];
      return {
        columns: [{ label: 'Party' }, { label: 'Phone' }, { label: 'Total', num: true }].concat(bands.map((b) => ({ label: b.label, num: true }))).concat([{ label: 'Oldest' }]),
        rows: parties.map((r) => [text(r.name), text(r.phone), num(r.total)].concat(bands.map((b) => num(r[b.key]))).concat([dayShown(r.oldest)])),
        kpis: [['Total', money(t.total)]].concat(bands.map((b) => [b.label, money(t[b.key])])).concat([asAt]),
      };
    }

    return { draw };
  })();

  // ---- The bank's statement against the books ----

  const Recon = (() => {
    const KEYS = Object.freeze([
      { key: 'date', label: 'Date', heads: ['date', 'txn date', 'transaction date', 'value date', 'tran date', 'posting date'] },
      { key: 'description', label: 'Description', heads: ['description', 'narration', 'particulars', 'details', 'remarks', 'transaction details'] },
      { key: 'reference', label: 'Reference', heads: ['reference', 'ref no', 'chq no', 'cheque no', 'utr', 'ref', 'transaction id'] },
      { key: 'debit', label: 'Withdrawal (out)', heads: ['debit', 'withdrawal', 'withdrawal amt', 'dr', 'debit amount', 'paid out', 'out'] },
      { key: 'credit', label: 'Deposit (in)', heads: ['credit', 'deposit', 'deposit amt', 'cr', 'credit amount', 'paid in', 'in'] },
      { key: 'amount', label: 'Amount (signed)', heads: ['amount', 'txn amount', 'transaction amount'] },
      { key: 'balance', label: 'Balance', heads: ['balance', 'closing balance', 'running balance', 'available balance'] },
    ]);
    const NO_MONEY = 'Pick the money column — withdrawal and deposit, or one signed amount.';
    const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
    const S = { accounts: [], account: '', period: 'month', custom: { from: '', to: '' }, data: null, undo: '', pane: null };
    const body = () => S.pane && S.pane.querySelector('[data-body]');
    const acct = () => S.accounts.find((a) => text(a._id) === S.account) || null;
    const dates = (period = S.period, custom = S.custom, now) => periodDays(period, custom, now);

    // Each key takes the first free column whose heading is one of its own, else one that contains one.
    function guess(headings) {
      const heads = (Array.isArray(headings) ? headings : []).map((h) => text(h).trim().toLowerCase());
      const taken = new Set();
      const map = {};
      for (const k of KEYS) {
        let at = heads.findIndex((h, i) => !taken.has(i) && k.heads.includes(h));
        if (at < 0) at = heads.findIndex((h, i) => !taken.has(i) && h && k.heads.some((w) => h.includes(w)));
        if (at >= 0) { map[k.key] = at; taken.add(at); }
      }
      return map;
    }
    // A first row is headings when more rows follow and it has a word in it; columns are named by it, else by place.
    const headingsFirst = (rows) => rows.length > 1 && (rows[0] || []).some((c) => /[A-Za-z]/.test(text(c)));
    const columnNames = (rows, headings) => Array.from({ length: rows.reduce((w, r) => Math.max(w, (r || []).length), 0) },
      (_, i) => (headings ? text((rows[0] || [])[i]).slice(0, 40) : 'Column ' + (i + 1)));
    function apply(rows, map, headings) {
      const cell = (r, k) => (map[k] === undefined || map[k] === null || map[k] === '' ? '' : text((r || [])[Number(map[k])]).trim());
      return (Array.isArray(rows) ? rows : []).slice(headings ? 1 : 0)
        .map((r) => Object.fromEntries(KEYS.map((k) => [k.key, cell(r, k.key)]))).filter((l) => l.date);
    }
    const has = (map, k) => map[k] !== undefined && map[k] !== null && map[k] !== '';
    const check = (map) => (!has(map, 'date') ? 'Pick the date column.' : !['debit', 'credit', 'amount'].some((k) => has(map, k)) ? NO_MONEY : '');

    async function draw(pane, opts = {}) {
      S.pane = pane;
      pane.innerHTML = '<div class="pg-head"><div class="pg-title">BANK STATEMENT</div><div class="pg-sub">The bank\'s lines against the books — what matches, and what explains the difference.</div></div>'
        + '<div class="topbar" data-bar></div><div class="bk-scroll" data-body><div class="bk-wait">Reading the accounts…</div></div>';
      S.accounts = (await accountsOffered()).filter((a) => a.kind !== 'cash');
      if (S.pane !== pane) return;
      const asked = text(opts && opts.account);
      const pick = [asked, S.account].find((id) => id && S.accounts.some((a) => text(a._id) === id)) || text(S.accounts[0] && S.accounts[0]._id);
      if (pick !== S.account) S.undo = '';
      S.account = pick;
      drawBar();
      if (!S.account) { body().innerHTML = '<div class="bk-wait">Add a bank account on Cash &amp; bank first — a cash drawer has no statement.</div>'; return; }
      await refresh();
    }

    function drawBar() {
      const bar = S.pane.querySelector('[data-bar]');
      bar.innerHTML = `<select data-account>${S.accounts.length ? S.accounts.map((a) => `<option value="${esc(a._id)}"${text(a._id) === S.account ? ' selected' : ''}>${esc(a.name)}</option>`).join('')
        : '<option value="">No bank account yet</option>'}</select>${periodBar(S)}`
        + (S.undo ? '<button type="button" data-undo>Undo the last import</button>' : '')
        + `<button type="button" data-refresh>Refresh</button><button type="button" class="primary" data-bring${S.account ? '' : ' disabled'}>Bring in a statement</button>${Export.buttons()}`;
      bar.querySelector('[data-account]').addEventListener('change', (e) => { S.account = e.target.value; S.undo = ''; drawBar(); refresh(); });
      wirePeriod(bar, S, drawBar, refresh);
      bar.querySelector('[data-refresh]').addEventListener('click', () => refresh());
      bar.querySelector('[data-bring]').addEventListener('click', () => choose());
      const undo = bar.querySelector('[data-undo]');
      if (undo) undo.addEventListener('click', () => undoLast());
      exportButtons(bar, () => ({ title: 'Bank statement — ' + text(acct() && acct().name), sub: periodWords(dates()), stamp: 'bank-statement', dataset }));
    }

    async function refresh() {
      if (!S.account || !body()) return;
      const pane = S.pane, id = S.account;
      body().innerHTML = '<div class="bk-wait">Reading…</div>';
      const { from, to } = dates();
      try {
        const a = await API.request('/accounts/' + encodeURIComponent(id) + '/statement?' + periodQuery(from, to));
        if (S.pane !== pane || S.account !== id) return;
        S.data = a || {};
        paint();
      } catch (e) {
        if (S.pane === pane) body().innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      }
    }

    const linesOf = () => (S.data && Array.isArray(S.data.lines) ? S.data.lines : []);
    const bookOf = () => (S.data && Array.isArray(S.data.book) ? S.data.book : []);
    function difference() {
      const sum = (S.data && S.data.summary) || {};
      const st = shown(sum.statementBalance), bk = shown(sum.bookBalance);
      return st === null || bk === null ? null : r2(st - bk);
    }
    const BY = { auto: 'matched by itself', recorded: 'recorded from this line' };

    function paint() {
      const sum = (S.data && S.data.summary) || {};
      const st = shown(sum.statementBalance), bk = shown(sum.bookBalance), diff = difference();
      const book = bookOf();
      const open = num(sum.openLines);
      const kpis = kpiUnder('Statement says', st === null ? '—' : money(st), '', sum.statementBalanceAt ? 'as at ' + dayShown(sum.statementBalanceAt) : '')
        + kpi('Books say', bk === null ? '—' : money(bk))
        + (diff === null ? kpi('Difference', '—') : Math.abs(diff) < 0.01 ? kpi('Difference', '✓ agree', 'good') : kpi('Difference', money(diff), 'bad'))
        + kpiUnder('Statement lines open', String(open), open ? 'bad' : '', money(sum.unmatchedStatement))
        + kpiUnder('In the books, not on the statement', String(book.length), book.length ? 'bad' : '', money(sum.unmatchedBook));
      const lineRow = (l) => {
        const status = l.status === 'matched' ? 'matched' : l.status === 'ignored' ? 'ignored' : 'open';
        const amount = num(l.amount);
        const sugg = Array.isArray(l.suggestions) ? l.suggestions : [];
        let books = '';
        let acts = '';
        if (status === 'matched') {
          const m = l.match || {};
          books = '✓ ' + esc(m.what || m.docType) + (l.stale ? ' <span class="chip bk-stale" title="The book entry has changed or gone since it was matched">changed since</span>' : '')
            + `<div class="bk-small">${esc(dayShown(m.at))} · ${esc(BY[m.by] || 'matched by hand')}</div>`;
          acts = '<button type="button" class="ghost" data-act="unmatch">Unmatch</button>';
        } else if (status === 'ignored') {
          books = 'set aside' + (l.note ? ' · ' + esc(l.note) : '');
          acts = '<button type="button" class="ghost" data-act="unmatch">Bring back</button>';
        } else {
          books = sugg.length ? `<select data-sugg>${sugg.map((g) => `<option value="${esc(g.key)}">${esc(g.what)} · ${esc(dayShown(g.at))}</option>`).join('')}</select>` : 'nothing like it in the books';
          acts = (sugg.length ? '<button type="button" class="ghost" data-act="match">Match</button>' : '')
            + '<button type="button" class="ghost" data-act="find">Find…</button><button type="button" class="ghost" data-act="record">Record</button>'
            + '<button type="button" class="ghost" data-act="ignore">Set aside</button>';
        }
        return `<tr class="bk-line bk-${status}" data-line="${esc(l._id)}"><td>${esc(dayShown(l.date))}</td>`
          + `<td>${esc(l.description || '—')}${l.reference ? `<div class="bk-small">${esc(l.reference)}</div>` : ''}</td>`
          + `<td class="num">${amount > 0 ? money(amount) : ''}</td><td class="num">${amount < 0 ? money(-amount) : ''}</td><td>${books}</td><td class="dr-acts">${acts}</td></tr>`;
      };
      const lines = linesOf();
      const bookRows = book.map((b) => `<tr><td>${esc(dayShown(b.at))}</td><td>${esc(b.what || b.kind)}</td><td>${esc([b.party, b.ref].filter((v) => text(v)).join(' · '))}</td>`
        + `<td class="num">${figure(b.in)}</td><td class="num">${figure(b.out)}</td></tr>`).join('');
      body().innerHTML = `<div class="bk-kpis">${kpis}</div><h4 class="bk-h">The statement</h4>`
        + '<div class="tablewrap"><table class="grid" data-lines><thead><tr><th>Date</th><th>What the bank says</th><th class="num">In</th><th class="num">Out</th><th>In the books</th><th class="dr-acts"></th></tr></thead>'
        + `<tbody>${lines.map(lineRow).join('') || '<tr><td colspan="6">No statement lines in this period. Bring in the bank\'s CSV or Excel export.</td></tr>'}</tbody></table></div>`
        + '<h4 class="bk-h">In the books, not on the statement</h4><div class="tablewrap"><table class="grid" data-book><thead><tr><th>Date</th><th>Entry</th><th>Party / reference</th><th class="num">In</th><th class="num">Out</th></tr></thead>'
        + `<tbody>${bookRows || '<tr><td colspan="5">Every book entry in this period is on the statement.</td></tr>'}</tbody></table></div>`
        + '<p class="bk-note">A line matches an entry of the same amount, the same way, within three days — by itself when there is only one such entry, by hand when there are more. A line the books have nothing for is recorded from here: money out becomes an expense paid from this account, money in a journal entry to Other income. What is left on either side is the difference, explained.</p>';
      for (const tr of body().querySelectorAll('tr[data-line]')) {
        const l = lines.find((x) => text(x._id) === tr.getAttribute('data-line'));
        for (const b of tr.querySelectorAll('[data-act]')) b.addEventListener('click', () => act(l, b.getAttribute('data-act'), tr));
      }
    }

    async function put(l, what, body, fallback, done) {
      try {
        await API.request('/accounts/statement/' + encodeURIComponent(l._id) + '/' + what, { method: 'PUT', body });
        if (done) tell(done);
        await refresh();
      } catch (e) { tell(said(e, fallback), true); }
    }
    function act(l, what, tr) {
      if (what === 'match') return put(l, 'match', { key: tr.querySelector('[data-sugg]').value }, 'Could not match it', 'Matched');
      if (what === 'unmatch') return put(l, 'unmatch', {}, 'Could not do that');
      if (what === 'ignore') return put(l, 'ignore', { note: '' }, 'Could not do that');
      if (what === 'find') return find(l);
      return record(l);
    }

    function find(l) {
      const amount = num(l.amount), size = Math.abs(amount), isIn = amount > 0;
      const lineAt = Dates.midnight(l.date);
      const list = bookOf().filter((b) => num(isIn ? b.in : b.out) > NOTHING)
        .map((b) => ({ b, gap: Math.abs(Dates.midnight(b.at) - lineAt) || 0 })).sort((x, y) => x.gap - y.gap).map((x) => x.b);
      const rows = list.map((b, i) => {
        const figureOf = num(isIn ? b.in : b.out);
        const off = Math.abs(figureOf - size) > 0.011;
        return `<tr><td>${esc(dayShown(b.at))}</td><td>${esc(b.what || b.kind)}</td><td>${esc(b.party)}</td><td class="num">${money(figureOf)}</td>`
          + `<td><button type="button" class="ghost" data-pick="${i}"${off ? ' disabled title="Not the same amount"' : ''}>This one</button></td></tr>`;
      }).join('');
      const html = '<h3>Which entry is this line?</h3>'
        + `<div class="bk-hint">${esc(dayShown(l.date))} · ${esc(l.description)} · ${esc(money(size))}${isIn ? ' in' : ' out'}. Only an entry of the same amount can be matched — record the difference on its own otherwise.</div>`
        + `<table class="grid"><thead><tr><th>Date</th><th>Entry</th><th>Party</th><th class="num">Amount</th><th></th></tr></thead><tbody>${rows || '<tr><td colspan="5">No unmatched entry this way in the period.</td></tr>'}</tbody></table>`;
      B().modal(html, (back, close) => {
        for (const b of back.querySelectorAll('[data-pick]')) {
          b.addEventListener('click', () => { close(); put(l, 'match', { key: list[Number(b.getAttribute('data-pick'))].key }, 'Could not match it', 'Matched'); });
        }
      });
    }

    async function record(l) {
      const amount = num(l.amount), isIn = amount > 0;
      let into = [];
      if (isIn) {
        try { into = (await loadChart(true)).filter((x) => x.group === 'income' && x.journalable && x.active !== false); } catch { into = []; }
        if (!into.length) into = [{ key: 'other-income', name: 'Other income' }];
      }
      const heads = typeof Expense !== 'undefined' ? Expense.CATEGORIES : ['Other'];
      const choices = isIn ? into.map((x) => `<option value="${esc(x.key)}"${x.key === 'other-income' ? ' selected' : ''}>${esc(x.name)}</option>`).join('')
        : heads.map((h) => `<option value="${esc(h)}"${h === 'Other' ? ' selected' : ''}>${esc(h)}</option>`).join('');
      const html = `<h3>Record ${esc(money(Math.abs(amount)))}${isIn ? ' received' : ' paid out'}</h3>`
        + `<div class="bk-hint">${esc(dayShown(l.date))} · ${esc(l.description)}. ${isIn ? 'It becomes a journal entry into this account.' : 'It becomes an expense paid from this account.'}</div>`
        + `<label class="bk-f">What was it<input data-title maxlength="120" value="${esc(text(l.description || (isIn ? 'Bank interest' : 'Bank charges')).slice(0, 120))}"></label>`
        + `<label class="bk-f">${isIn ? 'Into' : 'Head'}<select data-into>${choices}</select></label><div class="error" data-err></div>`
        + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Record it</button></div>';
      B().modal(html, (back, close) => {
        back.querySelector('[data-cancel]').addEventListener('click', close);
        back.querySelector('[data-save]').addEventListener('click', async () => {
          const pick = back.querySelector('[data-into]').value;
          const req = Object.assign({ as: isIn ? 'income' : 'expense', title: back.querySelector('[data-title]').value.trim() }, isIn ? { ledger: pick } : { category: pick });
          try {
            await API.request('/accounts/statement/' + encodeURIComponent(l._id) + '/record', { method: 'POST', body: req });
            tell(isIn ? 'Recorded as income' : 'Recorded as an expense');
            close();
            refresh();
          } catch (e) { back.querySelector('[data-err]').textContent = said(e, 'Could not record it'); }
        });
      });
    }

    function choose() {
      if (!S.account) return;
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = '.xlsx,.csv,.tsv,.txt';
      input.addEventListener('change', () => { const f = input.files && input.files[0]; if (f) fromFile(f); });
      input.click();
    }

    async function readRows(file) {
      if (/\.xlsx$/i.test(text(file.name)) || file.type === XLSX_TYPE) {
        const got = await Export.readXlsx(new Uint8Array(await file.arrayBuffer()));
        return Array.isArray(got) ? got : (got && (got.rows || got.data)) || [];
      }
      return Bulk.parseCsv(await file.text());
    }

    async function fromFile(file) {
      let rows;
      try { rows = await readRows(file); } catch (e) { tell(said(e, 'Could not read that file'), true); return; }
      if (!rows.length) { tell('That file has no rows in it', true); return; }
      mapping(file.name, rows);
    }

    function mapping(name, rows) {
      let headings = headingsFirst(rows);
      let map = headings ? guess(rows[0]) : {};
      const colNames = () => columnNames(rows, headings);
      const html = '<h3>Bring in a bank statement</h3>'
        + `<div class="bk-hint">${esc(name)} · ${rows.length} rows. Money in and money out in their own columns, or one signed amount column; the balance column if there is one.</div>`
        + `<label class="bk-tick"><input type="checkbox" data-headings${headings ? ' checked' : ''}> First row is headings</label>`
        + '<div data-choosers></div><div data-preview></div><div class="error" data-err></div>'
        + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-go>Bring them in</button></div>';
      B().modal(html, (back, close) => {
        const q = (s) => back.querySelector(s);
        const preview = () => {
          const lines = apply(rows, map, headings).slice(0, 5);
          const used = KEYS.filter((k) => has(map, k.key));
          q('[data-preview]').innerHTML = !used.length ? '<div class="bk-hint">Nothing mapped yet</div>'
            : `<table class="grid"><thead><tr>${KEYS.map((k) => `<th>${esc(k.label)}</th>`).join('')}</tr></thead>`
              + `<tbody>${lines.map((l) => `<tr>${KEYS.map((k) => `<td>${esc(l[k.key])}</td>`).join('')}</tr>`).join('')}</tbody></table>`;
        };
        const choosers = () => {
          const names = colNames();
          q('[data-choosers]').innerHTML = KEYS.map((k) => `<label class="bk-f">${esc(k.label)}${k.key === 'date' ? ' *' : ''}<select data-key="${k.key}">`
            + `<option value="">— not in file —</option>${names.map((n, i) => `<option value="${i}"${map[k.key] === i ? ' selected' : ''}>${esc(n)}</option>`).join('')}</select></label>`).join('');
          preview();
        };
        choosers();
        q('[data-choosers]').addEventListener('change', (e) => {
          const k = e.target.getAttribute('data-key');
          if (!k) return;
          if (e.target.value === '') delete map[k]; else map[k] = Number(e.target.value);
          preview();
        });
        q('[data-headings]').addEventListener('change', (e) => { headings = e.target.checked; map = headings ? guess(rows[0]) : {}; choosers(); });
        q('[data-cancel]').addEventListener('click', close);
        q('[data-go]').addEventListener('click', () => {
          const bad = check(map);
          if (bad) { q('[data-err]').textContent = bad; return; }
          const lines = apply(rows, map, headings);
          close();
          send(lines);
        });
      });
    }

    async function send(lines) {
      const id = S.account;
      try {
        const a = await API.request('/accounts/' + encodeURIComponent(id) + '/statement', { method: 'POST', body: { lines } });
        if (a && a.batch) S.undo = text(a.batch);
        const n = num(a && a.inserted);
        tell(`${n} line${n === 1 ? '' : 's'} in · ${num(a && a.matched)} matched by themselves`
          + (num(a && a.duplicates) ? ` · ${num(a.duplicates)} already there` : '') + (num(a && a.skipped) ? ` · ${num(a.skipped)} unreadable` : ''));
        S.period = 'all';
        if (S.pane && S.pane.isConnected) { drawBar(); await refresh(); }
        return a;
      } catch (e) { tell(said(e, 'Could not bring it in'), true); return null; }
    }

    async function undoLast() {
      if (!(await B().confirmBox('Undo the last import?', 'Every line it brought in is removed. The books are untouched.'))) return;
      try {
        const a = await API.request('/accounts/' + encodeURIComponent(S.account) + '/statement/batch/' + encodeURIComponent(S.undo), { method: 'DELETE' });
        tell(num(a && a.deleted) + ' lines removed');
        S.undo = '';
        drawBar();
        await refresh();
      } catch (e) { tell(said(e, 'Could not undo it'), true); }
    }

    function dataset() {
      const sum = (S.data && S.data.summary) || {};
      const diff = difference();
      return {
        columns: [{ label: 'Date' }, { label: 'Description' }, { label: 'Reference' }, { label: 'In', num: true }, { label: 'Out', num: true }, { label: 'Status' }, { label: 'Book entry' }],
        rows: linesOf().map((l) => [dayShown(l.date), text(l.description), text(l.reference), Math.max(0, num(l.amount)), Math.max(0, -num(l.amount)),
          text(l.status), text(l.match && l.match.what)]),
        kpis: [['Statement', shown(sum.statementBalance) === null ? '—' : money(sum.statementBalance)], ['Books', shown(sum.bookBalance) === null ? '—' : money(sum.bookBalance)],
          ['Difference', diff === null ? '—' : money(diff)]],
      };
    }

    return { draw, refresh, send, guess, apply, check, dates, headingsFirst, columnNames, KEYS };
  })();

  // ---- One account's statement ----

  const Passbook = (() => {
    const KIND_WORD = Object.freeze({ cash: 'Cash drawer', bank: 'Bank', wallet: 'UPI / wallet', loan: 'Loan' });
    const S = { accounts: [], account: '', period: 'month', custom: { from: '', to: '' }, data: null, pane: null };
    const body = () => S.pane && S.pane.querySelector('[data-body]');
    const acct = () => S.accounts.find((a) => text(a._id) === S.account) || null;
    const dates = (period = S.period, custom = S.custom, now) => periodDays(period, custom, now);
    const STYLES = '.ps{font-family:Arial,"Liberation Sans",sans-serif;font-size:10.5px;color:#000}'
      + '.ps-head{display:flex;justify-content:space-between;gap:12px;border-bottom:2px solid #000;padding-bottom:6px;margin-bottom:8px}'
      + '.ps-shop{font-size:15px;font-weight:700}.ps-right{text-align:right}'
      + '.ps table{width:100%;border-collapse:collapse}.ps td,.ps th{padding:3px 5px;border-bottom:1px solid #d4d4d4;text-align:left}'
      + '.ps th{text-transform:uppercase;font-size:10px;border-bottom:1.5px solid #000}'
      + '.ps .num{text-align:right;white-space:nowrap}.ps .shade td{background:#eee;-webkit-print-color-adjust:exact;print-color-adjust:exact}'
      + '.ps-foot{margin-top:8px;font-size:9px;color:#666}';

    async function draw(pane, opts = {}) {
      S.pane = pane;
      pane.innerHTML = '<div class="pg-head"><div class="pg-title">ACCOUNT STATEMENT</div><div class="pg-sub">Every rupee into and out of one drawer, bank or wallet — with the balance after each.</div></div>'
        + '<div class="topbar" data-bar></div><div class="bk-scroll" data-body><div class="bk-wait">Reading the accounts…</div></div>';
      S.accounts = await accountsOffered();
      if (S.pane !== pane) return;
      const among = (id) => id && S.accounts.some((a) => text(a._id) === id);
      const asked = text(opts && opts.account);
      const drawer = S.accounts.find((a) => a.kind === 'cash' && a.isDefault) || S.accounts.find((a) => a.kind === 'cash') || S.accounts[0];
      S.account = among(asked) ? asked : among(S.account) ? S.account : text(drawer && drawer._id);
      drawBar();
      if (!S.account) { body().innerHTML = '<div class="bk-wait">Add a cash drawer or a bank account on Cash &amp; bank first.</div>'; return; }
      await refresh();
    }

    function drawBar() {
      const bar = S.pane.querySelector('[data-bar]');
      const a = acct();
      const loan = !!a && a.kind === 'loan';
      bar.innerHTML = `<select data-account>${S.accounts.length ? S.accounts.map((x) => `<option value="${esc(x._id)}"${text(x._id) === S.account ? ' selected' : ''}>${esc(x.name)} · ${esc(KIND_WORD[x.kind] || x.kind)}</option>`).join('')
        : '<option value="">No account yet</option>'}</select>${periodBar(S)}`
        + `<button type="button" data-adjust title="Money no bill, voucher or expense explains — an anonymous deposit, the owner's own money"${!a || loan ? ' disabled' : ''}>Money in / out</button>`
        + `<button type="button" data-print${a ? '' : ' disabled'}>Print</button>${Export.buttons()}`;
      bar.querySelector('[data-account]').addEventListener('change', (e) => { S.account = e.target.value; drawBar(); refresh(); });
      wirePeriod(bar, S, drawBar, refresh);
      bar.querySelector('[data-adjust]').addEventListener('click', () => Accounts.adjust({ account: S.account, onSaved: () => refresh() }));
      bar.querySelector('[data-print]').addEventListener('click', () => print());
      exportButtons(bar, () => ({ title: 'Statement — ' + text(a && a.name), sub: periodWords(dates()), stamp: 'account-statement', dataset }));
    }

    async function refresh() {
      if (!S.account || !body()) return;
      const pane = S.pane, id = S.account;
      body().innerHTML = '<div class="bk-wait">Reading…</div>';
      const { from, to } = dates();
      try {
        const a = await API.request('/accounting/account-ledger/' + encodeURIComponent(id) + '?' + periodQuery(from, to));
        if (S.pane !== pane || S.account !== id) return;
        if (!a || !a.ledger) throw new Error('Could not read it');
        S.data = a.ledger;
        paint();
      } catch (e) {
        if (S.pane === pane) body().innerHTML = `<div class="bk-wait bad">${esc(said(e, 'Could not read it'))}</div>`;
      }
    }

    const rowsOf = () => (S.data && Array.isArray(S.data.rows) ? S.data.rows : []);
    const loanNow = () => !!(S.data && S.data.account && S.data.account.liability);
    function figures() {
      const rows = rowsOf();
      const { from, to } = dates();
      return {
        cameIn: r2(rows.reduce((s, r) => s + num(r.in), 0)), wentOut: r2(rows.reduce((s, r) => s + num(r.out), 0)),
        start: from ? dayShown(from) : rows.length ? dayShown(rows[0].at) : '—', end: dayShown(to || Dates.today()),
      };
    }
    function table() {
      const f = figures();
      const rows = rowsOf();
      const body = rows.map((r) => `<tr><td>${esc(dayShown(r.at))}</td><td>${esc(r.what || r.kind)}</td><td>${esc([r.party, r.ref].filter((v) => text(v)).join(' · '))}</td>`
        + `<td>${esc(r.mode)}</td><td class="num good">${figure(r.in)}</td><td class="num bad">${figure(r.out)}</td><td class="num">${money(r.balance)}</td></tr>`).join('');
      return '<table class="grid"><thead><tr><th>Date</th><th>Particulars</th><th>Party / reference</th><th>Mode</th><th class="num">In</th><th class="num">Out</th><th class="num">Balance</th></tr></thead><tbody>'
        + `<tr class="shade bk-group"><td>${esc(f.start)}</td><td><b>Opening balance</b></td><td></td><td></td><td></td><td></td><td class="num">${money(S.data.opening)}</td></tr>`
        + (body || '<tr><td colspan="7">Nothing went in or out in this period.</td></tr>')
        + `<tr class="shade bk-group"><td>${esc(f.end)}</td><td><b>Closing balance</b></td><td></td><td></td><td class="num">${money(f.cameIn)}</td><td class="num">${money(f.wentOut)}</td><td class="num">${money(S.data.closing)}</td></tr>`
        + '</tbody></table>';
    }

    function paint() {
      const f = figures();
      const loan = loanNow();
      body().innerHTML = '<div class="bk-kpis">' + kpi(loan ? 'Owed at the start' : 'Opening balance', money(S.data.opening))
        + kpi(loan ? 'Paid back' : 'Came in', money(f.cameIn), 'good') + kpi(loan ? 'Drawn from it' : 'Went out', money(f.wentOut), 'bad')
        + kpi(loan ? 'Owed at the end' : 'Closing balance', money(S.data.closing)) + '</div>'
        + `<div class="tablewrap">${table()}</div>`
        + '<p class="bk-note">The same rows the balance on Cash &amp; bank is added up from — a bill, a purchase, an expense, a voucher, money moved between accounts, money in or out with no party. Change any of them and this follows.</p>';
    }

    function sheet() {
      const shop = typeof Settings !== 'undefined' && Settings.shop ? Settings.shop() : {};
      const a = (S.data && S.data.account) || acct() || {};
      return '<div class="ps"><div class="ps-head"><div><div class="ps-shop">' + esc(shop.shopName) + '</div><div>' + esc(shop.address) + '</div></div>'
        + `<div class="ps-right"><b>Account statement</b><div>${esc(a.name)} · ${esc(KIND_WORD[a.kind] || a.kind)}</div><div>${esc(periodWords(dates()))}</div></div></div>`
        + table() + `<div class="ps-foot">Printed ${esc(dayShown(Dates.today()))} · Nurvo</div></div>`;
    }

    function print() {
      if (!S.data) return Promise.resolve();
      const a = acct();
      return Printer.sheet(sheet(), { styles: STYLES, size: 'A4', margin: '10mm', title: 'Statement — ' + text(a && a.name) });
    }

    function dataset() {
      const f = figures();
      const d = S.data || {};
      return {
        columns: [{ label: 'Date' }, { label: 'Particulars' }, { label: 'Party / reference' }, { label: 'Mode' }, { label: 'In', num: true }, { label: 'Out', num: true }, { label: 'Balance', num: true }],
        rows: [[f.start, 'Opening balance', '', '', 0, 0, num(d.opening)]]
          .concat(rowsOf().map((r) => [dayShown(r.at), text(r.what || r.kind), [r.party, r.ref].filter((v) => text(v)).join(' · '), text(r.mode), num(r.in), num(r.out), num(r.balance)]))
          .concat([[f.end, 'Closing balance', '', '', f.cameIn, f.wentOut, num(d.closing)]]),
        kpis: [['Opening', money(d.opening)], ['In', money(f.cameIn)], ['Out', money(f.wentOut)], ['Closing', money(d.closing)]],
      };
    }

    return { draw, refresh, sheet, print, dates, STYLES };
  })();

  return { GROUPS, GROUP_WORD, drcr, checkLines, trialBalance, journal, journalDialog, chart, loadChart, lastDataset, Ageing, Recon, Passbook, periodDays };
})();
