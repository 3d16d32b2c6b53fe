// What the shop spends that is not stock, a month at a time (a month is what
// an expense list is read against). GST inside an expense is input tax, so it
// is filed beside the amount; the way of paying is always asked, because cash
// out of the drawer and a bank transfer are different money.
const Expense = (() => {
  const CATEGORIES = Object.freeze(['Rent', 'Salary', 'Electricity', 'Water', 'Internet', 'Transport', 'Maintenance',
    'Raw Material', 'Packaging', 'Marketing', 'Tax', 'Insurance', 'EMI', 'Food', 'Travel', 'Office Supplies', 'Other']);
  const MODES = Object.freeze(['cash', 'upi', 'bank', 'card', 'cheque', 'bank transfer', 'credit']);
  const MODE_LABEL = Object.freeze({ cash: 'Cash', upi: 'UPI', bank: 'Bank', card: 'Card', cheque: 'Cheque',
    'bank transfer': 'Bank transfer', credit: 'On credit' });
  const REPEATS = Object.freeze([['', 'Does not repeat'], ['daily', 'Every day'], ['weekly', 'Every week'],
    ['monthly', 'Every month'], ['yearly', 'Every year']]);
  const RATES = [5, 12, 18, 28];
  const LINES_TICK = 'This bill has several things on it';
  const NOTHING = 0.004;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const money = (v) => Money.money(v);
  const idOf = (e) => text(e && (e._id != null ? e._id : e.id));
  const B = () => (typeof Billing !== 'undefined' ? Billing : null);
  const tell = (msg, bad) => { const b = B(); if (b) b.toast(msg, bad); };
  const payInto = () => (typeof PayInto !== 'undefined' ? PayInto : null);

  // How a method lands in a money account.
  const WAY = (m) => (m === 'bank transfer' || m === 'cheque' ? 'bank' : m || 'cash');
  const taxOf = (e) => (e && e.gst ? num(e.gstAmount) : 0);
  const netOf = (e) => Math.max(0, r2(num(e && e.amount) - taxOf(e)));
  // The GST inside an amount at a rate: ₹1,180 at 18 % carries ₹180.00.
  const gstIn = (amount, rate) => (num(amount) > 0 && num(rate) > 0 ? r2(num(amount) - num(amount) / (1 + num(rate) / 100)) : 0);

  const pad2 = (n) => String(n).padStart(2, '0');
  const monthNow = () => Dates.today().slice(0, 7);
  const monthMove = (ym, by) => {
    const d = new Date(Number(ym.slice(0, 4)), Number(ym.slice(5, 7)) - 1 + by, 1);
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1);
  };
  // The month's two ends as calendar days: the last is the day before the next month's first.
  function monthEnds(ym) {
    const y = Number(ym.slice(0, 4)), m = Number(ym.slice(5, 7));
    const last = new Date(y, m, 0).getDate();
    return { start: `${ym}-01`, end: `${ym}-${pad2(last)}` };
  }
  function monthQuery(ym, head) {
    const { start, end } = monthEnds(ym);
    let q = `startDate=${start}&endDate=${end}&limit=500`;
    if (head && head !== 'All') q += '&category=' + encodeURIComponent(head);
    return q;
  }
  function monthName(ym) {
    const d = new Date(Number(ym.slice(0, 4)), Number(ym.slice(5, 7)) - 1, 1);
    return d.toLocaleDateString('en-IN', { month: 'long', year: 'numeric' });
  }
  const dayShown = (v) => { const d = Dates.day(text(v).slice(0, 10)); return d ? d.slice(8, 10) + '-' + d.slice(5, 7) + '-' + d.slice(0, 4) : ''; };

  const S = { list: [], loading: false, month: '', head: 'All', search: '', open: new Set(), pane: null };

  function shown() {
    const q = S.search.trim().toLowerCase();
    if (!q) return S.list;
    return S.list.filter((e) => [e.title, e.category, e.note].map(text).join(' ').toLowerCase().includes(q));
  }

  // The export: an itemised expense is one row per line, its whole-bill figures on the first only.
  function dataset(list = shown(), month = S.month) {
    const columns = ['Date', 'What for', 'Head', 'Paid by', 'Notes', 'Line'].map((label) => ({ label }))
      .concat(['Qty', 'Rate', 'Line amount', 'Amount', 'GST %', 'GST amount', 'Real cost'].map((label) => ({ label, num: true })))
      .concat([{ label: 'Repeats' }]);
    const rows = [];
    let lines = 0;
    for (const e of list) {
      const own = [dayShown(e.date), text(e.title), text(e.category), MODE_LABEL[e.paymentMethod] || text(e.paymentMethod), text(e.note)];
      const whole = [num(e.amount), e.gst ? num(e.gstRate) : 0, taxOf(e), netOf(e),
        e.isRecurring ? (text(e.recurringType) || 'yes') : ''];
      const items = Array.isArray(e.items) ? e.items.filter((i) => i && typeof i === 'object') : [];
      lines += items.length || 1;
      if (!items.length) { rows.push(own.concat(['', '', '', ''], whole)); continue; }
      items.forEach((it, i) => {
        rows.push(own.concat([text(it.name), num(it.qty), num(it.rate), num(it.amount)],
          i === 0 ? whole : ['', '', '', '', '']));
      });
    }
    const sum = (f) => r2(list.reduce((s, e) => s + f(e), 0));
    return {
      columns, rows,
      kpis: [['Month', month ? monthName(month) : ''], ['Lines', String(lines)], ['Paid out', money(sum((e) => num(e.amount)))],
        ['GST in it', money(sum(taxOf))], ['Real cost', money(sum(netOf))]],
    };
  }

  function draw(pane) {
    S.pane = pane;
    const P = payInto();
    if (P) Promise.resolve(P.load()).catch(() => {});
    S.month = monthNow();
    S.search = '';
    return load();
  }

  async function load() {
    S.loading = true;
    paint();
    const query = monthQuery(S.month, S.head);
    const fetcher = async () => { const a = await API.request('/expenses?' + query); return a && Array.isArray(a.expenses) ? a.expenses : []; };
    try {
      const got = await Shelf.read('expenses:' + query, fetcher, (fresh) => {
        if (fresh.failed || monthQuery(S.month, S.head) !== query) return;
        S.list = fresh.rows;
        paint();
      });
      S.list = got.rows;
    } catch (e) {
      if (e && e.signInChanged) return;
      S.list = [];
      tell(e && e.message ? e.message : 'Could not load expenses', true);
    }
    S.loading = false;
    paint();
  }

  function paint() {
    const pane = S.pane;
    if (!pane) return;
    const list = shown();
    const sum = (f) => list.reduce((s, e) => s + f(e), 0);
    const heads = ['All'].concat(CATEGORIES).map((h) => `<option value="${esc(h)}"${h === S.head ? ' selected' : ''}>${esc(h === 'All' ? 'All heads' : h)}</option>`).join('');
    let body = '';
    if (S.loading && !S.list.length) body = '<tr><td colspan="8">Loading…</td></tr>';
    else if (!list.length) body = `<tr><td colspan="8">Nothing recorded for ${esc(monthName(S.month))} — press Add expense.</td></tr>`;
    for (const e of list) {
      const id = idOf(e);
      const items = Array.isArray(e.items) ? e.items : [];
      const open = S.open.has(id);
      const n = items.length;
      body += `<tr data-id="${esc(id)}"><td>${esc(dayShown(e.date))}</td>`
        + `<td>${esc(e.title)}${e.note ? `<div class="bk-small">${esc(e.note)}</div>` : ''}`
        + (n ? ` <a href="#" class="bk-link" data-lines>${open ? 'Hide ' : 'Show '}${n}${n === 1 ? ' line' : ' lines'}</a>` : '')
        + (e.isRecurring ? `<span class="bk-small"> · repeats ${esc(e.recurringType)}</span>` : '') + '</td>'
        + `<td>${esc(e.category)}</td><td>${esc(MODE_LABEL[e.paymentMethod] || e.paymentMethod)}</td>`
        + `<td class="num">${money(e.amount)}</td><td class="num">${e.gst ? money(e.gstAmount) : '—'}</td>`
        + `<td class="num">${money(netOf(e))}</td>`
        + '<td class="dr-acts"><button type="button" class="ghost" data-edit>Edit</button> <button type="button" class="ghost" data-del title="Delete">×</button></td></tr>';
      if (open) {
        for (const it of items) {
          body += `<tr class="bk-sub"><td></td><td>${esc(it.name)} <span class="bk-small"> · ${esc(Money.qty(it.qty))} × ${money(it.rate)}</span></td>`
            + `<td></td><td></td><td class="num">${money(it.amount)}</td><td></td><td></td><td class="dr-acts"></td></tr>`;
        }
      }
    }
    pane.innerHTML = '<div class="pg-head"><div class="pg-title">EXPENSES</div>'
      + '<div class="pg-sub">Everything the shop spends that is not stock. GST on an expense is input tax — record it and it can be claimed.</div></div>'
      + '<div class="topbar">'
      + '<button type="button" data-prev title="Previous month">‹</button>'
      + `<button type="button" class="bk-on" data-month>${esc(monthName(S.month))}</button>`
      + '<button type="button" data-next title="Next month">›</button>'
      + `<select data-head>${heads}</select>`
      + `<input type="search" data-search placeholder="Find in this month" value="${esc(S.search)}">`
      + '<button type="button" class="primary" data-add>Add expense</button>'
      + Export.buttons() + '</div>'
      + '<div class="bk-kpis">'
      + kpi('Paid out', money(sum((e) => num(e.amount))))
      + kpi('GST in it', money(sum(taxOf)))
      + kpi('Real cost', money(sum(netOf)), 'What the expense actually cost, once the GST you can claim is taken off')
      + kpi('Entries', String(list.length)) + '</div>'
      + '<div class="tablewrap"><table class="grid"><thead><tr><th>Date</th><th>What for</th><th>Head</th><th>Paid by</th>'
      + '<th class="num">Amount</th><th class="num">GST</th><th class="num">Real cost</th><th class="dr-acts"></th></tr></thead>'
      + `<tbody>${body}</tbody></table></div>`;
    wire(pane, list);
  }
  const kpi = (label, value, hover) => `<div class="kpi"${hover ? ` title="${esc(hover)}"` : ''}><span>${esc(label)}</span><b>${esc(value)}</b></div>`;

  function wire(pane, list) {
    const on = (sel, ev, fn) => { const el = pane.querySelector(sel); if (el) el.addEventListener(ev, fn); };
    on('[data-prev]', 'click', () => { S.month = monthMove(S.month, -1); load(); });
    on('[data-next]', 'click', () => { S.month = monthMove(S.month, 1); load(); });
    on('[data-head]', 'change', (e) => { S.head = e.target.value; load(); });
    on('[data-search]', 'input', (e) => {
      S.search = e.target.value;
      const at = e.target.selectionStart;
      paint();
      const box = pane.querySelector('[data-search]');
      if (box) { box.focus(); try { box.setSelectionRange(at, at); } catch { /* not a text box */ } }
    });
    on('[data-add]', 'click', () => form(null));
    for (const tr of pane.querySelectorAll('tr[data-id]')) {
      const e = list.find((x) => idOf(x) === tr.getAttribute('data-id'));
      const bind = (sel, fn) => { const el = tr.querySelector(sel); if (el) el.addEventListener('click', (ev) => { ev.preventDefault(); fn(); }); };
      bind('[data-edit]', () => form(e));
      bind('[data-del]', () => remove(e));
      bind('[data-lines]', () => { const id = idOf(e); if (S.open.has(id)) S.open.delete(id); else S.open.add(id); paint(); });
    }
    Export.wire(pane, { title: 'Expenses', sub: monthName(S.month), stamp: S.month, dataset: () => dataset() });
  }

  // The way of paying and the account for the body: an account chosen may say another way.
  function paidFrom(method, account, asks) {
    if (!asks || method === 'credit') return { paymentMethod: method, account: null };
    const id = text(account) || null;
    if (!id) return { paymentMethod: method, account: null };
    const P = payInto();
    const way = WAY(method);
    const says = P ? P.methodOf(id, way) : way;
    return { paymentMethod: says !== way ? says : method, account: id };
  }

  // The body of a form's figures, or the sentence that refuses it.
  function check(f) {
    const items = f.itemised ? f.lines.filter((l) => text(l.name).trim() || num(l.rate) > 0)
      .map((l) => ({ name: text(l.name).trim(), qty: num(l.qty), rate: num(l.rate), amount: r2(num(l.qty) * num(l.rate)) })) : [];
    const amount = f.itemised ? r2(items.reduce((s, l) => s + l.amount, 0)) : r2(f.amount);
    const gst = f.gst ? r2(f.gstAmount) : 0;
    if (!text(f.title).trim()) return { error: 'It needs a name — what was the money for?' };
    if (f.itemised && !items.length) return { error: `Add a line, or untick “${LINES_TICK}”.` };
    if (!(amount > 0)) return { error: 'An amount is needed.' };
    if (gst > amount) return { error: 'The GST cannot be more than the amount paid.' };
    return { items, amount, gst };
  }

  function form(e) {
    const editing = !!e;
    const P = payInto();
    const asks = !!(P && P.asks());
    const today = Dates.today();
    const f = {
      title: text(e && e.title), amount: e ? num(e.amount) : 0, head: e && CATEGORIES.includes(e.category) ? e.category : 'Other',
      method: e && MODES.includes(e.paymentMethod) ? e.paymentMethod : 'cash', day: e ? Dates.day(text(e.date).slice(0, 10)) || today : today,
      repeat: e && e.isRecurring ? text(e.recurringType) : '', gst: !!(e && e.gst), rate: e && e.gstRate ? num(e.gstRate) : 18,
      gstAmount: e ? num(e.gstAmount) : 0, itemised: !!(e && Array.isArray(e.items) && e.items.length),
      lines: (e && Array.isArray(e.items) ? e.items : []).map((l) => ({ name: text(l.name), qty: num(l.qty) || 1, rate: num(l.rate) })),
      note: text(e && e.note), account: text(e && e.account),
    };
    const opt = (list, on) => list.map(([v, l]) => `<option value="${esc(v)}"${v === on ? ' selected' : ''}>${esc(l)}</option>`).join('');
    const html = `<h3>${editing ? 'Edit expense' : 'Add expense'}</h3>`
      + `<label class="bk-f">What for *<input data-title maxlength="120" placeholder="Electricity bill — August" value="${esc(f.title)}"></label>`
      + `<label class="bk-f">Amount paid *<input data-amount type="number" step="0.01" min="0" value="${f.amount ? esc(f.amount) : ''}"></label><div class="bk-hint" data-amount-hint></div>`
      + `<label class="bk-f">Head<select data-head>${opt(CATEGORIES.map((c) => [c, c]), f.head)}</select></label>`
      + `<label class="bk-f">Paid by<select data-method>${opt(MODES.map((m) => [m, MODE_LABEL[m]]), f.method)}</select></label>`
      + (asks ? '<label class="bk-f" data-from-row>Paid from<select data-from></select></label>' : '')
      + `<label class="bk-f">Date<input data-day ${Dates.dayBox(f.day)}></label>`
      + `<label class="bk-f">Repeats<select data-repeat>${opt(REPEATS, f.repeat)}</select></label>`
      + `<label class="bk-tick"><input type="checkbox" data-gst${f.gst ? ' checked' : ''}> This bill charged GST (you can claim it back)</label>`
      + `<div data-gst-box${f.gst ? '' : ' hidden'}><label class="bk-f">GST %<select data-rate>${opt(RATES.map((r) => [String(r), r + ' %']), String(f.rate))}</select></label>`
      + `<label class="bk-f">GST in the amount<input data-gst-amount type="number" step="0.01" min="0" value="${f.gst ? esc(r2(f.gstAmount).toFixed(2)) : ''}"></label>`
      + '<div class="bk-hint">Worked out from the amount — change it if the bill says otherwise.</div></div>'
      + `<label class="bk-tick"><input type="checkbox" data-itemised${f.itemised ? ' checked' : ''}> ${LINES_TICK}</label>`
      + `<div data-lines-box${f.itemised ? '' : ' hidden'}><table class="bk-lines"><thead><tr><th>What</th><th>Qty</th><th>Rate</th><th class="num">Amount</th><th></th></tr></thead><tbody data-lines></tbody></table>`
      + '<button type="button" class="ghost" data-add-line>Add a line</button> <span data-lines-total></span></div>'
      + `<label class="bk-f">Note<input data-note placeholder="Meter 4412, Aug reading" value="${esc(f.note)}"></label>`
      + '<div class="error" data-err></div>'
      + `<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-save>${editing ? 'Save' : 'Add'}</button></div>`;
    B().modal(html, (back, close) => {
      const q = (s) => back.querySelector(s);
      const amountBox = q('[data-amount]');
      const total = () => r2(f.lines.reduce((s, l) => s + r2(num(l.qty) * num(l.rate)), 0));
      const recalc = () => {
        if (!q('[data-gst]').checked) return;
        const amount = q('[data-itemised]').checked ? total() : num(amountBox.value);
        const rate = num(q('[data-rate]').value);
        if (amount > 0 && rate > 0) q('[data-gst-amount]').value = gstIn(amount, rate).toFixed(2);
      };
      const linesFigures = () => {
        const t = total();
        q('[data-lines-total]').textContent = 'Lines add up to ' + money(t);
        amountBox.value = t > 0 ? t.toFixed(2) : '';
        back.querySelectorAll('[data-line-amount]').forEach((td, i) => { td.textContent = money(r2(num(f.lines[i].qty) * num(f.lines[i].rate))); });
        recalc();
      };
      const drawLines = () => {
        if (!f.lines.length) f.lines.push({ name: '', qty: 1, rate: 0 });
        q('[data-lines]').innerHTML = f.lines.map((l, i) => `<tr data-i="${i}"><td><input data-l="name" placeholder="Printing — labels" value="${esc(l.name)}"></td>`
          + `<td><input data-l="qty" type="number" min="0" step="any" value="${esc(l.qty)}"></td>`
          + `<td><input data-l="rate" type="number" min="0" step="0.01" value="${esc(l.rate)}"></td>`
          + `<td class="num" data-line-amount></td><td><button type="button" class="ghost" data-drop>×</button></td></tr>`).join('');
        linesFigures();
      };
      const itemisedNow = (on) => {
        q('[data-lines-box]').hidden = !on;
        amountBox.readOnly = on;
        q('[data-amount-hint]').textContent = on ? 'Worked out from the lines below.' : '';
        if (on) drawLines();
      };
      const fromList = () => {
        const sel = q('[data-from]');
        if (!sel) return;
        const m = q('[data-method]').value;
        q('[data-from-row]').hidden = m === 'credit';
        sel.innerHTML = P.options(WAY(m), sel.value || f.account);
      };
      fromList();
      itemisedNow(f.itemised);
      amountBox.addEventListener('input', recalc);
      q('[data-rate]').addEventListener('change', recalc);
      q('[data-gst]').addEventListener('change', (ev) => { q('[data-gst-box]').hidden = !ev.target.checked; recalc(); });
      q('[data-itemised]').addEventListener('change', (ev) => itemisedNow(ev.target.checked));
      q('[data-method]').addEventListener('change', fromList);
      q('[data-lines]').addEventListener('input', (ev) => {
        const tr = ev.target.closest('tr[data-i]');
        const k = ev.target.getAttribute('data-l');
        if (!tr || !k) return;
        f.lines[Number(tr.getAttribute('data-i'))][k] = k === 'name' ? ev.target.value : num(ev.target.value);
        linesFigures();
      });
      q('[data-lines]').addEventListener('click', (ev) => {
        const b = ev.target.closest('[data-drop]');
        if (!b) return;
        f.lines.splice(Number(b.closest('tr').getAttribute('data-i')), 1);
        drawLines();
      });
      q('[data-add-line]').addEventListener('click', () => {
        f.lines.push({ name: '', qty: 1, rate: 0 });
        drawLines();
        const rows = back.querySelectorAll('[data-l="name"]');
        if (rows.length) rows[rows.length - 1].focus();
      });
      if (!editing) recalc();
      q('[data-cancel]').addEventListener('click', close);
      const save = q('[data-save]');
      save.addEventListener('click', async () => {
        const err = q('[data-err]');
        const typed = {
          title: q('[data-title]').value, amount: num(amountBox.value), itemised: q('[data-itemised]').checked, lines: f.lines,
          gst: q('[data-gst]').checked, gstAmount: num(q('[data-gst-amount]').value),
        };
        const c = check(typed);
        if (c.error) { err.textContent = c.error; return; }
        const method = q('[data-method]').value;
        const from = q('[data-from]');
        const repeat = q('[data-repeat]').value;
        const rate = num(q('[data-rate]').value);
        const body = Object.assign({ title: typed.title.trim(), amount: c.amount, category: q('[data-head]').value },
          paidFrom(method, from ? from.value : '', !!from),
          { date: q('[data-day]').value || Dates.today(), note: q('[data-note]').value.trim(), isRecurring: !!repeat });
        if (repeat) body.recurringType = repeat;
        if (editing && text(e.updatedAt)) body.updatedAt = e.updatedAt;
        Object.assign(body, { items: c.items, gst: typed.gst, gstRate: typed.gst ? rate : 0, gstAmount: c.gst });
        save.disabled = true;
        save.textContent = 'Saving…';
        try {
          const ans = editing
            ? await API.request('/expenses/' + encodeURIComponent(idOf(e)), { method: 'PUT', body })
            : await API.request('/expenses', { method: 'POST', body });
          close();
          if (ans && ans.queued && ans.expense) {
            try {
              const name = 'expenses:' + monthQuery(S.month, S.head);
              if (await Shelf.last(name)) await Shelf.merge(name, ans.expense);
            } catch { /* the list catches up when it is read */ }
            tell(body.title + ' — saved on this computer — it goes to the server by itself when the line is back');
          } else tell(editing ? 'Expense saved' : body.title + ' recorded');
          load();
        } catch (x) {
          save.disabled = false;
          save.textContent = editing ? 'Save' : 'Add';
          err.textContent = x && x.message ? x.message : 'Could not save it.';
        }
      });
      setTimeout(() => { const t = q('[data-title]'); if (t && back.isConnected) t.focus(); }, 0);
    });
  }

  async function remove(e) {
    const ok = await B().confirmBox('Delete this expense?', esc(`${text(e.title)} — ${money(e.amount)}. This cannot be undone.`));
    if (!ok) return;
    try {
      await API.request('/expenses/' + encodeURIComponent(idOf(e)) + (text(e.updatedAt) ? '?updatedAt=' + encodeURIComponent(e.updatedAt) : ''), { method: 'DELETE' });
      tell('Deleted');
      load();
    } catch (x) {
      tell(x && x.message ? x.message : 'Could not delete it', true);
    }
  }

  return { draw, CATEGORIES, MODES, MODE_LABEL, netOf, taxOf, gstIn, monthQuery, monthEnds, check, paidFrom, dataset };
})();
