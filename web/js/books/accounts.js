// Cash & bank: where the shop's money sits. No balance is kept here: each
// account's figure is its stated opening plus what moved since, worked out by
// the server from the documents every time the list is read.
const Accounts = (() => {
  const KINDS = Object.freeze(['cash', 'bank', 'wallet', 'loan']);
  const KIND_LABEL = Object.freeze({ cash: 'Cash drawer', bank: 'Bank account', wallet: 'UPI / wallet', loan: 'Loan' });
  const STRIPE = Object.freeze({ cash: 'ac-cash', bank: 'ac-bank', wallet: 'ac-wallet', loan: 'ac-loan' });
  const MODES_OF = Object.freeze({
    cash: ['cash', 'anything with no mode recorded'],
    bank: ['bank', 'bank transfer', 'card', 'cheque', 'NEFT', 'RTGS', 'IMPS'],
    wallet: ['UPI', 'wallet'],
    loan: ['money drawn from it', 'EMIs paid to it — through Move money'],
  });
  const COUNTS = Object.freeze({ cash: 'cash, and anything with no mode recorded', bank: 'bank transfers, cards and cheques', wallet: 'UPI and wallet payments' });
  const MODE_OF_KIND = (kind) => ({ cash: 'cash', bank: 'bank', wallet: 'upi' }[kind] || 'cash');
  const AS = Object.freeze({
    in: [['suspense', 'Deposit — nobody named (kept in Suspense until you know)'], ['other-income', 'Other income — interest, commission, scrap sold'], ['capital', 'The owner put it in']],
    out: [['suspense', 'Taken out — nobody named (kept in Suspense until you know)'], ['drawings', 'The owner took it out'], ['gst-out', 'GST paid to the government (GST return / challan)']],
  });
  const SUSPENSE_NOTE = 'Money into or out of a drawer or bank that no party is named for — move it to the right ledger once it is known.';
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
  const kpi = (label, value) => `<div class="kpi"><span>${esc(label)}</span><b>${esc(value)}</b></div>`;
  const open = (a) => a && a.active !== false;

  const S = { rows: [], transfers: [], adjustments: [], loading: false, pane: null };

  function totals(rows = S.rows) {
    const of = (k) => r2(rows.filter((a) => a.kind === k).reduce((s, a) => s + num(a.balance), 0));
    const t = { cash: of('cash'), bank: of('bank'), wallet: of('wallet'), loans: of('loan') };
    t.all = r2(t.cash + t.bank + t.wallet);
    t.hasLoan = rows.some((a) => a.kind === 'loan');
    return t;
  }

  function dataset() {
    const t = totals();
    const kpis = [['In the drawer', money(t.cash)], ['In the bank', money(t.bank)], ['All together', money(t.all)]];
    if (t.hasLoan) kpis.push(['Loans owed', money(t.loans)]);
    return {
      columns: [{ label: 'Account' }, { label: 'Kind' }, { label: 'Default' }].concat(['Opening', 'In', 'Out', 'Balance'].map((label) => ({ label, num: true }))),
      rows: S.rows.map((a) => [text(a.name), KIND_LABEL[a.kind] || text(a.kind), a.isDefault ? 'yes' : '', num(a.opening), num(a.in), num(a.out), num(a.balance)]),
      kpis,
    };
  }

  // The table rows of money in or out with no party: journal entries written
  // by "Money in / out" and owner's entries that went through an account.
  function adjustmentsOf(entries, capital) {
    const out = [];
    for (const e of Array.isArray(entries) ? entries : []) {
      if (!e || !e.source || e.source.kind !== 'cash-adjust') continue;
      const lines = Array.isArray(e.lines) ? e.lines : [];
      const acct = lines.find((l) => text(l.ledger).startsWith('acct:'));
      if (!acct) continue;
      const other = lines.find((l) => l !== acct);
      const isIn = num(acct.debit) > NOTHING;
      out.push({ key: 'j:' + text(e._id), date: text(e.date), account: text(acct.ledger).slice(5), in: isIn,
        amount: r2(isIn ? acct.debit : acct.credit), as: text(other && other.name) || 'Journal', note: text(e.narration) });
    }
    for (const c of Array.isArray(capital) ? capital : []) {
      if (!c || !c.account || !c.method) continue;
      const isIn = c.type !== 'drawings';
      out.push({ key: 'c:' + text(c._id), date: text(c.date), account: text(c.account), in: isIn, amount: r2(c.amount),
        as: c.type === 'drawings' ? 'The owner took it out' : c.type === 'loan' ? "The owner's loan" : 'The owner put it in', note: text(c.note) });
    }
    return out.sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  }

  function draw(pane) {
    S.pane = pane;
    return load();
  }

  async function load() {
    S.loading = true;
    paint();
    const fetcher = async () => { const a = await API.request('/accounts/balances'); return a && Array.isArray(a.balances) ? a.balances : []; };
    try {
      const got = await Shelf.read('accounts', fetcher, (fresh) => { if (!fresh.failed) { S.rows = fresh.rows; paint(); } });
      S.rows = got.rows;
    } catch (e) {
      if (e && e.signInChanged) return;
      S.rows = [];
      tell(said(e, 'Could not load the accounts'), true);
    }
    const soft = (p) => p.catch(() => null);
    const [tr, jn, cap] = await Promise.all([soft(API.request('/accounts/transfers')), soft(API.request('/accounting/journal?limit=500')),
      soft(API.request('/accounting/capital'))]);
    S.transfers = tr && Array.isArray(tr.transfers) ? tr.transfers : [];
    S.adjustments = adjustmentsOf(jn && jn.entries, cap && cap.capital && cap.capital.entries);
    S.loading = false;
    paint();
  }

  const nameOf = (id) => { const a = S.rows.find((x) => text(x._id) === text(id)); return a ? text(a.name) : 'Account'; };

  function card(a) {
    const loan = a.kind === 'loan';
    const kind = KIND_LABEL[a.kind] || text(a.kind);
    const sentence = loan ? 'Owed. Up when money is drawn from it, down when an EMI is paid to it.'
      : a.isDefault ? `Counts ${COUNTS[a.kind] || ''}, and anything that names it.`
        : `Counts only what names this account. The default ${kind.toLowerCase()} takes the rest.`;
    return `<div class="ac-card ${STRIPE[a.kind] || 'ac-other'}${open(a) ? '' : ' faded'}" data-id="${esc(a._id)}">`
      + `<div class="ac-top">${esc(kind)}`
      + (a.isDefault ? ` <span class="chip" title="${esc(`Payments marked ${COUNTS[a.kind] || ''} with no account named land here`)}">default</span>` : '')
      + (open(a) ? '' : ' <span class="bk-small">not offered on new entries</span>')
      + '<button type="button" class="ghost ac-x" data-del title="Delete">×</button></div>'
      + `<div class="ac-name">${esc(a.name)}</div><div class="ac-bal${loan ? ' bad' : ''}">${money(a.balance)}${loan ? ' <small>owed</small>' : ''}</div>`
      + `<div class="ac-figs"><span>Started with ${money(a.opening)}</span>`
      + (loan ? `<span>Drawn from it ${money(a.out)}</span><span>Paid back −${money(a.in)}</span>`
        : `<span>Came in ${money(a.in)}</span><span>Went out −${money(a.out)}</span>`) + '</div>'
      + `<div class="bk-small">${esc(sentence)}</div><div class="ac-btns">`
      + '<button type="button" class="ghost" data-statement>Statement</button>'
      + `<button type="button" class="ghost" data-move>${loan ? 'Pay EMI' : 'Move money'}</button>`
      + (loan ? '' : '<button type="button" class="ghost" data-adjust>Money in / out</button>')
      + (a.kind === 'bank' || a.kind === 'wallet' ? '<button type="button" class="ghost" data-match>Match bank</button>' : '')
      + '<button type="button" class="ghost" data-edit>Edit</button></div></div>';
  }

  function paint() {
    const pane = S.pane;
    if (!pane) return;
    const t = totals();
    let cards;
    if (S.loading && !S.rows.length) cards = '<div class="bk-wait">Counting…</div>';
    else if (!S.rows.length) {
      cards = '<div class="ac-none"><h4>No accounts yet</h4><p>Add the cash drawer first — what is in it today is its opening balance. Then each bank account and UPI wallet, the same way.</p>'
        + '<button type="button" class="primary" data-first>Add the cash drawer</button></div>';
    } else cards = S.rows.map(card).join('');
    const trRows = S.transfers.length ? S.transfers.map((x) => `<tr data-t="${esc(x._id)}"><td>${esc(dayShown(x.date))}</td><td>${esc(x.fromName)}</td><td>${esc(x.toName)}</td>`
      + `<td class="num">${money(x.amount)}</td><td class="num">${num(x.interest) > NOTHING ? money(x.interest) : '—'}</td>`
      + `<td>${esc([x.reference, x.note].filter((v) => text(v)).join(' · ') || '—')}</td><td class="dr-acts"><button type="button" class="ghost" data-del>×</button></td></tr>`).join('')
      : '<tr><td colspan="7">Nothing moved yet. “Move money” records one.</td></tr>';
    const adRows = S.adjustments.length ? S.adjustments.slice(0, 60).map((x) => `<tr data-k="${esc(x.key)}"><td>${esc(dayShown(x.date))}</td><td>${esc(nameOf(x.account))}</td>`
      + `<td>${esc(x.as)}</td><td class="num">${x.in ? money(x.amount) : ''}</td><td class="num">${x.in ? '' : money(x.amount)}</td><td>${esc(x.note || '—')}</td>`
      + '<td class="dr-acts"><button type="button" class="ghost" data-del>×</button></td></tr>').join('')
      : '<tr><td colspan="7">None yet. “Money in / out” records one.</td></tr>';
    pane.innerHTML = '<div class="pg-head"><div class="pg-title">CASH &amp; BANK</div><div class="pg-sub">Where the money sits</div><div class="pg-note">Opening balance + what moved since</div></div>'
      + '<div class="topbar"><button type="button" data-refresh>Refresh</button>'
      + '<button type="button" data-adjust-bar title="Money no bill, voucher or expense explains — an anonymous deposit, cash found or taken, the owner\'s own money">Money in / out</button>'
      + '<button type="button" data-move-bar>Move money</button><button type="button" class="primary" data-add>Add account</button>'
      + (S.rows.length ? Export.buttons() : '') + '</div>'
      + '<div class="bk-scroll"><div class="bk-kpis">' + kpi('In the drawer', money(t.cash)) + kpi('In the bank', money(t.bank)) + kpi('UPI / wallets', money(t.wallet))
      + kpi('All together', money(t.all)) + (t.hasLoan ? kpi('Loans owed', money(t.loans)) + kpi('After the loans', money(r2(t.all - t.loans))) : '') + '</div>'
      + `<div class="ac-cards">${cards}</div>`
      + '<h4 class="bk-h">Money moved between accounts</h4><p class="bk-note">Cash into the bank, cash drawn for the drawer, a loan paid in, an EMI paid back. Neither a sale nor an expense — each side shows on its account above. Of an EMI, only the principal comes off the loan; the interest becomes an expense of its own.</p>'
      + '<table class="grid" data-transfers><thead><tr><th>Date</th><th>From</th><th>To</th><th class="num">Amount</th><th class="num">Of which interest</th><th>Reference</th><th class="dr-acts"></th></tr></thead>'
      + `<tbody>${trRows}</tbody></table>`
      + '<h4 class="bk-h">Money in / out without a party</h4><p class="bk-note">An anonymous deposit, cash found in or taken from the drawer, the owner\'s own money — money no bill, voucher or expense explains. Each shows on its account\'s statement and in the day book too.</p>'
      + '<table class="grid" data-adjustments><thead><tr><th>Date</th><th>Account</th><th>What</th><th class="num">In</th><th class="num">Out</th><th>Note</th><th class="dr-acts"></th></tr></thead>'
      + `<tbody>${adRows}</tbody></table>`
      + '<p class="bk-note">Every figure is the opening balance plus what moved since. A cash drawer takes cash and anything with no mode recorded, a wallet UPI, a bank account bank, card and cheque; with two of a kind, the default takes whatever only says its mode. A loan reads the other way round: it goes up when money is drawn and down when an EMI is paid.</p></div>';
    wire(pane);
  }

  function wire(pane) {
    const on = (sel, fn) => { const el = pane.querySelector(sel); if (el) el.addEventListener('click', fn); };
    on('[data-refresh]', () => load());
    on('[data-adjust-bar]', () => adjust());
    on('[data-move-bar]', () => transfer());
    on('[data-add]', () => form(null));
    on('[data-first]', () => form(null));
    for (const c of pane.querySelectorAll('.ac-card')) {
      const a = S.rows.find((x) => text(x._id) === c.getAttribute('data-id'));
      const bind = (sel, fn) => { const el = c.querySelector(sel); if (el) el.addEventListener('click', fn); };
      const go = (route) => { if (typeof show === 'function') show(route, { account: text(a._id) }); };
      bind('[data-statement]', () => go('passbook'));
      bind('[data-match]', () => go('reconcile'));
      bind('[data-move]', () => transfer(a.kind === 'loan' ? { to: a._id } : { from: a._id }));
      bind('[data-adjust]', () => adjust({ account: a._id }));
      bind('[data-edit]', () => form(a));
      bind('[data-del]', async () => {
        if (!(await B().confirmBox('Delete ' + a.name + '?', 'The payments that named it stay, but this account will no longer be offered or counted. This cannot be undone.'))) return;
        try { await API.request('/accounts/' + encodeURIComponent(a._id), { method: 'DELETE' }); tell('Deleted'); load(); } catch (e) { tell(said(e, 'Could not delete it'), true); }
      });
    }
    for (const tr of pane.querySelectorAll('tr[data-t]')) {
      const x = S.transfers.find((t) => text(t._id) === tr.getAttribute('data-t'));
      tr.querySelector('[data-del]').addEventListener('click', async () => {
        const words = `${money(x.amount)} from ${x.fromName || 'one account'} to ${x.toName || 'the other'} goes back where it was`
          + (num(x.interest) > NOTHING ? ', and its interest expense goes with it' : '') + '.';
        if (!(await B().confirmBox('Delete this transfer?', esc(words)))) return;
        try { await API.request('/accounts/transfers/' + encodeURIComponent(x._id), { method: 'DELETE' }); tell('Transfer deleted'); load(); } catch (e) { tell(said(e, 'Could not delete it'), true); }
      });
    }
    for (const tr of pane.querySelectorAll('tr[data-k]')) {
      const x = S.adjustments.find((t) => t.key === tr.getAttribute('data-k'));
      tr.querySelector('[data-del]').addEventListener('click', async () => {
        if (!(await B().confirmBox('Delete this entry?', esc(`${money(x.amount)}${x.in ? ' into ' : ' out of '}${nameOf(x.account)} goes, and the balance follows.`)))) return;
        const path = x.key.startsWith('c:') ? '/accounting/capital/' : '/accounting/journal/';
        try { await API.request(path + encodeURIComponent(x.key.slice(2)), { method: 'DELETE' }); tell('Entry deleted'); load(); } catch (e) { tell(said(e, 'Could not delete it'), true); }
      });
    }
    if (S.rows.length) Export.wire(pane, { title: 'Cash & bank', sub: '', stamp: 'accounts', dataset });
  }

  function form(a) {
    const editing = !!a;
    const kind0 = a && KINDS.includes(a.kind) ? a.kind : 'cash';
    const html = `<h3>${editing ? 'Edit account' : 'Add account'}</h3>`
      + `<label class="bk-f">Name *<input data-name value="${esc(a && a.name)}"></label>`
      + `<label class="bk-f">Kind<select data-kind>${KINDS.map((k) => `<option value="${k}"${k === kind0 ? ' selected' : ''}>${esc(KIND_LABEL[k])}</option>`).join('')}</select></label>`
      + '<div class="bk-hint" data-modes></div>'
      + `<label class="bk-f"><span data-open-label>What is in it now</span><input data-open type="number" step="0.01" value="${esc(a ? num(a.opening) : 0)}"></label>`
      + '<div class="bk-hint">The opening balance — stated once, never worked out again.</div>'
      + `<label class="bk-f">From which date<input data-day ${Dates.dayBox((a && a.openingDate) || Dates.today())}></label>`
      + '<div class="bk-hint">Money that moved before this date is not counted.</div>'
      + `<div data-bankbox><label class="bk-f"><span data-bank-label>Bank</span><input data-bank value="${esc(a && a.bankName)}"></label>`
      + `<label class="bk-f">Account number<input data-acno value="${esc(a && a.accountNumber)}"></label><label class="bk-f">IFSC<input data-ifsc value="${esc(a && a.ifsc)}"></label></div>`
      + `<label class="bk-tick" data-default-row><input type="checkbox" data-default${a && a.isDefault ? ' checked' : ''}> Offer this one first</label>`
      + '<div class="error" data-err></div>'
      + `<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>${editing ? 'Save' : 'Add'}</button></div>`;
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const kindNow = () => {
        const k = q('[data-kind]').value;
        q('[data-modes]').textContent = 'Takes payments marked ' + MODES_OF[k].join(', ') + '.';
        q('[data-bankbox]').hidden = !(k === 'bank' || k === 'loan');
        q('[data-default-row]').hidden = k === 'loan';
        q('[data-open-label]').textContent = k === 'loan' ? 'Owed today' : 'What is in it now';
        q('[data-bank-label]').textContent = k === 'loan' ? 'Lender' : 'Bank';
      };
      kindNow();
      q('[data-kind]').addEventListener('change', kindNow);
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const name = q('[data-name]').value.trim();
        if (!name) { q('[data-err]').textContent = 'It needs a name — what does the shop call it?'; return; }
        const kind = q('[data-kind]').value;
        const body = { name, kind, openingBalance: Number.isFinite(Number(q('[data-open]').value)) ? Number(q('[data-open]').value) : 0,
          isDefault: kind === 'loan' ? false : q('[data-default]').checked };
        if (q('[data-day]').value) body.openingDate = q('[data-day]').value;
        if (kind === 'bank' || kind === 'loan') Object.assign(body, { bankName: q('[data-bank]').value.trim(), accountNumber: q('[data-acno]').value.trim(), ifsc: q('[data-ifsc]').value.trim() });
        save.disabled = true;
        save.textContent = 'Saving…';
        try {
          if (editing) await API.request('/accounts/' + encodeURIComponent(a._id), { method: 'PUT', body });
          else await API.request('/accounts', { method: 'POST', body });
          close();
          if (typeof PayInto !== 'undefined') PayInto.forget();
          tell(editing ? 'Account saved' : name + ' added');
          load();
        } catch (e) {
          save.disabled = false;
          save.textContent = editing ? 'Save' : 'Add';
          q('[data-err]').textContent = said(e, 'Could not save it.');
        }
      });
      setTimeout(() => { if (back.isConnected) q('[data-name]').focus(); }, 0);
    });
  }

  // A transfer's figures, or the sentence that refuses it.
  function transferCheck(amount, interest, from, to, intoLoan) {
    const a = r2(num(amount));
    const i = intoLoan ? r2(num(interest)) : 0;
    if (!(a > 0)) return { error: 'How much moved?' };
    if (from === to) return { error: 'Pick two different accounts.' };
    if (i < 0 || i >= a) return { error: 'The interest has to be less than the amount paid.' };
    return { amount: a, interest: i };
  }

  function transfer(pref = {}) {
    const offered = S.rows.filter(open);
    if (offered.length < 2) { tell('Money moves between two accounts — add the other one first', true); return; }
    const first = text(offered[0]._id);
    const from0 = text(pref.from) || first;
    const to0 = text(pref.to) || (pref.from ? text((offered.find((a) => text(a._id) !== text(pref.from)) || offered[0])._id) : first);
    const opts = (on) => offered.map((a) => `<option value="${esc(a._id)}"${text(a._id) === on ? ' selected' : ''}>${esc(a.name)}${a.kind === 'loan' ? ' (loan)' : ''}</option>`).join('');
    const today = Dates.today();
    const html = '<h3>Move money</h3><div class="bk-hint">Between two of your own accounts. Neither a sale nor an expense — each side shows on its account.</div>'
      + `<label class="bk-f">From<select data-from>${opts(from0)}</select></label><label class="bk-f">To<select data-to>${opts(to0)}</select></label>`
      + '<label class="bk-f">Amount ₹<input data-amount type="number" min="0" step="0.01"></label>'
      + `<label class="bk-f">Date<input data-day ${Dates.dayBox(today)} max="${today}"></label>`
      + '<div data-int-row><label class="bk-f">Of which interest ₹<input data-interest type="number" min="0" step="0.01"></label><div class="bk-hint">The rest comes off the loan; the interest becomes an expense.</div></div>'
      + '<label class="bk-f">Reference<input data-ref placeholder="Deposit slip, UTR, EMI no."></label><label class="bk-f">Note<input data-note placeholder="Why it moved"></label>'
      + '<div class="bk-live" data-live></div><div class="error" data-err></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Move it</button></div>';
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const acct = (sel) => offered.find((a) => text(a._id) === q(sel).value);
      const live = () => {
        const f = acct('[data-from]'), t = acct('[data-to]');
        q('[data-int-row]').hidden = !(t && t.kind === 'loan');
        const amount = r2(num(q('[data-amount]').value)), interest = r2(num(q('[data-interest]').value));
        let s = '';
        if (f && t) {
          if (f === t) s = 'Pick two different accounts.';
          else if (t.kind === 'loan') s = `${money(amount)} leaves ${f.name}; ${money(Math.max(0, r2(amount - interest)))} comes off the loan` + (interest > 0 ? `, and ${money(interest)} is interest — an expense of its own` : '') + '.';
          else if (f.kind === 'loan') s = `${money(amount)} borrowed: the loan grows by it, ${t.name} receives it.`;
          else s = `${money(amount)} out of ${f.name}, into ${t.name}.`;
        }
        q('[data-live]').textContent = s;
      };
      live();
      for (const sel of ['[data-from]', '[data-to]']) q(sel).addEventListener('change', live);
      for (const sel of ['[data-amount]', '[data-interest]']) q(sel).addEventListener('input', live);
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const t = acct('[data-to]');
        const c = transferCheck(q('[data-amount]').value, q('[data-int-row]').hidden ? 0 : q('[data-interest]').value, q('[data-from]').value, q('[data-to]').value, !!t && t.kind === 'loan');
        if (c.error) { q('[data-err]').textContent = c.error; return; }
        save.disabled = true;
        try {
          await API.request('/accounts/transfers', { method: 'POST', body: { from: q('[data-from]').value, to: q('[data-to]').value, amount: c.amount, interest: c.interest,
            date: q('[data-day]').value || Dates.today(), reference: q('[data-ref]').value.trim(), note: q('[data-note]').value.trim() } });
          close();
          tell(money(c.amount) + ' moved');
          load();
        } catch (e) { save.disabled = false; q('[data-err]').textContent = said(e, 'Could not move it.'); }
      });
      setTimeout(() => { if (back.isConnected) q('[data-amount]').focus(); }, 0);
    });
  }

  // The shop's own Suspense ledger, found by name or made the first time.
  async function suspenseKey() {
    const a = await API.request('/accounting/chart');
    const found = (a && Array.isArray(a.ledgers) ? a.ledgers : []).find((l) => l && l.custom && text(l.name).trim().toLowerCase() === 'suspense');
    if (found) return text(found.key);
    const made = await API.request('/accounting/chart', { method: 'POST', body: { name: 'Suspense', group: 'liability', note: SUSPENSE_NOTE } });
    return 'ledger:' + text(made && made.ledger && made.ledger._id);
  }

  async function adjust({ account, dir, onSaved } = {}) {
    if (!S.rows.length) {
      try { const a = await API.request('/accounts/balances'); S.rows = a && Array.isArray(a.balances) ? a.balances : []; } catch { S.rows = []; }
    }
    const offered = S.rows.filter((a) => open(a) && a.kind !== 'loan');
    if (!offered.length) { tell('Add a cash drawer or a bank account first', true); return; }
    const start = (account && offered.find((a) => text(a._id) === text(account))) || offered.find((a) => a.kind === 'cash' && a.isDefault) || offered[0];
    let way = dir === 'out' ? 'out' : 'in';
    const today = Dates.today();
    const html = '<h3>Money in / out — no party</h3><div class="bk-hint">Money that no bill, voucher or expense explains — an anonymous deposit, cash found in the drawer, the owner\'s own money. It shows on the account\'s statement and in the day book.</div>'
      + '<div class="bk-chips"><button type="button" class="ghost" data-way="in">Money in</button><button type="button" class="ghost" data-way="out">Money out</button></div>'
      + `<label class="bk-f">Account<select data-acct>${offered.map((a) => `<option value="${esc(a._id)}"${a === start ? ' selected' : ''}>${esc(a.name)}</option>`).join('')}</select></label>`
      + '<label class="bk-f">Amount ₹<input data-amount type="number" min="0" step="0.01"></label>'
      + `<label class="bk-f">Date<input data-day ${Dates.dayBox(today)} max="${today}"></label>`
      + '<label class="bk-f">What is it?<select data-as></select></label>'
      + '<label class="bk-f">Note<input data-note placeholder="Who deposited it, why it was taken out…"></label>'
      + '<div class="bk-hint">An expense — tea, repairs, salary? Write it under Expenses: it comes out of the drawer the same way, and it is counted in the profit.</div>'
      + '<div class="error" data-err></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>Save</button></div>';
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const ways = () => {
        for (const b of back.querySelectorAll('[data-way]')) b.classList.toggle('bk-on', b.getAttribute('data-way') === way);
        q('[data-as]').innerHTML = AS[way].map(([k, w]) => `<option value="${k}">${esc(w)}</option>`).join('');
      };
      ways();
      for (const b of back.querySelectorAll('[data-way]')) b.addEventListener('click', () => { way = b.getAttribute('data-way'); ways(); });
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const amount = r2(num(q('[data-amount]').value));
        const err = q('[data-err]');
        if (!(amount > 0)) { err.textContent = 'How much?'; return; }
        const acct = offered.find((a) => text(a._id) === q('[data-acct]').value);
        if (!acct) { err.textContent = 'Which account?'; return; }
        const date = q('[data-day]').value || Dates.today();
        const note = q('[data-note]').value.trim();
        const as = q('[data-as]').value;
        save.disabled = true;
        try {
          if (as === 'capital' || as === 'drawings') {
            await API.request('/accounting/capital', { method: 'POST', body: { type: as, amount, date, note, method: MODE_OF_KIND(acct.kind), account: text(acct._id) } });
          } else {
            const other = as === 'suspense' ? await suspenseKey() : as;
            const mine = 'acct:' + text(acct._id);
            const lines = way === 'in'
              ? [{ ledger: mine, debit: amount, credit: 0 }, { ledger: other, debit: 0, credit: amount }]
              : [{ ledger: other, debit: amount, credit: 0 }, { ledger: mine, debit: 0, credit: amount }];
            await API.request('/accounting/journal', { method: 'POST', body: { date,
              narration: note || (as === 'gst-out' ? 'GST paid to the government' : way === 'in' ? 'Money in — no party' : 'Money out — no party'),
              lines, source: { kind: 'cash-adjust' } } });
          }
          close();
          tell(money(amount) + (way === 'in' ? ' into ' : ' out of ') + acct.name);
          if (S.pane && S.pane.isConnected) load();
          if (typeof onSaved === 'function') onSaved();
        } catch (e) { save.disabled = false; err.textContent = said(e, 'It could not be saved.'); }
      });
      setTimeout(() => { if (back.isConnected) q('[data-amount]').focus(); }, 0);
    });
  }

  return { draw, KINDS, KIND_LABEL, MODES_OF, dataset, transfer, adjust, adjustmentsOf, transferCheck, suspenseKey, totals };
})();
