// The accountant's books: the trial balance, the chart of accounts and the
// journal. Every figure is the server's, read from the one set of postings
// that Cash & bank and the party ledgers read too; nothing is added up here.
const Books2 = (() => {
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
      + `<label class="bk-f">Date<input type="date" data-day max="${today}" value="${esc(day)}"></label>`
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

  return { GROUPS, GROUP_WORD, drcr, checkLines, trialBalance, journal, journalDialog, chart, loadChart, lastDataset };
})();
