// The books by ledger and by group: one ledger's vouchers, the trial balance,
// a group's summary, the cash and bank books, the parties' outstandings and
// the ledgers on the wrong side. The group tree built here also carries the
// statements: every ledger in one of the look's groups, totals added up the tree.
(() => {
  const R = TP.Reports;
  const D = TP.Data;
  const r2 = (v) => TP.r2(v);
  const NIL = 0.004;
  const text = (v) => String(v == null ? '' : v).trim();
  const list = (v) => (Array.isArray(v) ? v : []);

  const { neg, dr, cr } = R;
  const nil = (a) => Math.abs(r2(a)) <= NIL;
  // Amount columns are right-aligned and even; days overdue only right-aligned.
  const AMOUNTS = /Debit|Credit|Amount|Pending|days$|^Opening$|^Closing|Balance$|^On Account$/;
  const cols = (...names) => names.map((h, i) => ({ h, cls: !i ? null : AMOUNTS.test(h) ? 'tp-r tp-n' : h === 'Overdue by' ? 'tp-r' : null }));
  const msg = (words, kind) => TP.App.msg(words, kind);
  // A report another part of the look draws; until it is there, the chemist is told.
  const opened = (name, ...args) => (typeof R[name] === 'function' ? R[name](...args) : TP.Modal.alert(name === 'stockSummary'
    ? 'Stock Summary opens in the next update.' : 'This report opens in the next update.', 'Coming next'));

  // ---- The group tree ------------------------------------------------------

  const chartMap = (chart) => {
    const map = new Map();
    for (const l of list(chart)) if (l && l.key) map.set(l.key, { ...l, tpGroup: D.groupOf(l) });
    return map;
  };
  const rowGroup = (row, map) => (map.has(row.key) ? map.get(row.key).tpGroup : D.groupOf({ key: row.key, group: row.group }));
  const subsOf = (name) => D.GROUPS.filter((g) => g.under === name).map((g) => g.name);

  function groupTree(rows, map) {
    const nodes = new Map(D.GROUPS.map((g) => [g.name, { name: g.name, ledgers: [], total: 0 }]));
    for (const row of list(rows)) {
      if (!row) continue;
      const g = rowGroup(row, map);
      if (!nodes.has(g)) nodes.set(g, { name: g, ledgers: [], total: 0 });
      nodes.get(g).ledgers.push(row);
    }
    const done = new Set();
    const add = (name) => {
      const n = nodes.get(name);
      if (!done.has(name)) {
        done.add(name);
        n.total = r2(n.ledgers.reduce((s, l) => s + (Number(l.closing) || 0), 0) + subsOf(name).reduce((s, g) => s + add(g), 0));
      }
      return n.total;
    };
    for (const name of nodes.keys()) add(name);
    return {
      node: (g) => nodes.get(g) || null,
      subs: subsOf,
      total: (g) => (nodes.has(g) ? nodes.get(g).total : 0),
      names: () => [...nodes.keys()],
    };
  }

  const sideValue = (nature, closing) => (nature === 'asset' || nature === 'expense' ? closing : -closing);
  const byName = (a, b) => String(a.name || '').localeCompare(String(b.name || ''));

  // The trial balance of a period with its chart map and tree, read together.
  async function booksOf(period) {
    const [tb, chart] = await Promise.all([D.trialBalance(period), D.chart()]);
    const map = chartMap(chart);
    return { tb: tb || {}, chart: list(chart), map, tree: groupTree(tb && tb.rows, map) };
  }

  // ---- Ledger Vouchers -----------------------------------------------------

  function ledgerByKey(key, name) {
    if (key === 'debtors') return R.groupSummary('Sundry Debtors');
    if (key === 'creditors') return R.groupSummary('Sundry Creditors');
    return R.ledgerVouchers(key, { name });
  }

  function ledgerVouchers(key, o = {}) {
    const party = text(o.party);
    return R.report({
      title: 'Ledger Vouchers',
      heading: (s) => party || (s.data && s.data.ledger && s.data.ledger.name) || o.name || 'Ledger',
      sub: (s) => {
        const company = TP.App.companyName ? TP.App.companyName() || '' : '';
        if (!s.data) return company;
        const l = s.data.ledger || {};
        return company + ' · ' + (party ? l.name || key : D.groupOf({ key, group: l.group }));
      },
      detail: true,
      load: (s) => D.ledgerVouchers(key, s.period, party || undefined),
      panes: (data, s) => {
        const rows = [{ cells: [TP.dfmt(s.period.from), 'Opening Balance', '', '', dr(data.opening), cr(data.opening)], cls: 'tp-b', nosel: true }];
        for (const v of list(data.rows)) {
          rows.push({ cells: [TP.dfmt(TP.dayOf(v.date)), text(v.particulars), text(v.vchType), text(v.vchNo), dr(v.debit), cr(-v.credit)],
            drill: () => R.openVoucher(v) });
          if (s.detailed) {
            for (const d of list(v.detail)) rows.push({ cells: ['', text(d.name), '', '', dr(d.debit), cr(-d.credit)], cls: 'tp-i', level: 1, nosel: true });
          }
        }
        const t = data.totals || {};
        rows.push({ cells: ['', 'Current Total', '', '', TP.money(t.debit || 0), TP.money(t.credit || 0)], cls: 'tp-total', nosel: true });
        rows.push({ cells: ['', 'Closing Balance', '', '', dr(data.closing), cr(data.closing)], cls: 'tp-b', nosel: true });
        return [{ columns: cols('Date', 'Particulars', 'Vch Type', 'Vch No.', 'Debit', 'Credit'), rows }];
      },
      buttons: (s, scr) => {
        const out = [{ key: 'F4', label: 'Ledger', side: 'right', fn: () => R.chooseLedger() }];
        const closing = () => TP.num(s.data ? s.data.closing : 0);
        if (party && key === 'debtors') out.push(...settleButtons(scr, true, () => ({ name: party, total: Math.max(0, closing()) }), { ledger: false }));
        if (party && key === 'creditors') out.push(...settleButtons(scr, false, () => ({ name: party, total: Math.max(0, -closing()) }), { ledger: false }));
        return out;
      },
    });
  }

  function openLedger(l) {
    if (!l) return null;
    if (l.kind === 'customer') return ledgerVouchers('debtors', { party: l.party || l.name });
    if (l.kind === 'vendor') return ledgerVouchers('creditors', { party: l.party || l.name });
    return ledgerVouchers(l.key || l.id, { name: l.name });
  }

  async function chooseLedger(o = {}) {
    const M = typeof TP.Masters !== 'undefined' ? TP.Masters : null;
    if (!M || typeof M.pickLedger !== 'function') return null;
    const l = await M.pickLedger(o.title || 'Select Ledger', o.only);
    return l ? openLedger(l) : null;
  }
  const chooseParty = () => chooseLedger({ title: 'Select Party', only: (l) => l.kind === 'customer' || l.kind === 'vendor' });

  // ---- Trial Balance -------------------------------------------------------

  function trialBalance() {
    return R.report({
      title: 'Trial Balance',
      detail: true,
      load: (s) => booksOf(s.period),
      panes: (data, s) => {
        const { tree } = data;
        const rows = [];
        const shows = (g) => !nil(tree.total(g)) || (tree.node(g) && tree.node(g).ledgers.length > 0) || tree.subs(g).some((x) => !nil(tree.total(x)));
        const put = (g, level) => {
          if (!shows(g)) return;
          const t = tree.total(g);
          rows.push({ cells: [g, dr(t), cr(t)], cls: level ? null : 'tp-b', level, drill: () => R.groupSummary(g) });
          if (!s.detailed) return;
          for (const sub of tree.subs(g)) put(sub, level + 1);
          for (const l of [...tree.node(g).ledgers].sort(byName)) {
            if (Math.abs(r2(l.closing)) < 0.005) continue;
            rows.push({ cells: [text(l.name), dr(l.closing), cr(l.closing)], cls: 'tp-i', level: level + 1, drill: () => ledgerByKey(l.key, l.name) });
          }
        };
        for (const name of tree.names()) if (!D.GROUPS.some((g) => g.name === name && g.under)) put(name, 0);
        const t = data.tb.totals || {};
        rows.push({ cells: ['Grand Total', TP.money(t.closingDr || 0), TP.money(t.closingCr || 0)], cls: 'tp-total', nosel: true });
        if (data.tb.balanced === false) rows.push({ cells: ['Difference', '', TP.money(Math.abs(Number(data.tb.difference) || 0))], cls: 'tp-warn', nosel: true });
        return [{ columns: cols('Particulars', 'Closing Debit', 'Closing Credit'), rows }];
      },
      note: (data) => {
        const stock = data.tb.memo && Number(data.tb.memo.closingStock);
        return stock && !nil(stock) ? 'Stock on the shelf, at cost: ' + TP.money(stock) + ' — a memo, not a ledger; the Balance Sheet carries it as Closing Stock.' : '';
      },
    });
  }

  // ---- Group Summary -------------------------------------------------------

  const PARTY_GROUPS = { 'Sundry Debtors': 'debtors', 'Sundry Creditors': 'creditors' };

  function groupSummary(group) {
    if (group === 'Stock-in-Hand') return opened('stockSummary', '');
    const under = (D.GROUPS.find((g) => g.name === group) || {}).under;
    const partyKey = PARTY_GROUPS[group];
    return R.report({
      title: 'Group Summary',
      heading: group,
      sub: () => (TP.App.companyName ? TP.App.companyName() || '' : '') + ' · ' + (under ? 'Under ' + under : 'Primary group'),
      load: async (s) => (partyKey ? { parties: await D.partyBalances(partyKey, s.period) } : booksOf(s.period)),
      panes: (data) => {
        const rows = [];
        if (partyKey) {
          for (const p of list(data.parties && data.parties.rows)) {
            if (Math.abs(r2(p.closing)) < 0.005) continue;
            rows.push({ cells: [text(p.party), dr(p.closing), cr(p.closing)], value: Number(p.closing) || 0,
              drill: () => ledgerVouchers(partyKey, { party: p.party }) });
          }
        } else {
          const { tree } = data;
          for (const sub of tree.subs(group)) {
            const t = tree.total(sub);
            if (!nil(t)) rows.push({ cells: [sub, dr(t), cr(t)], value: t, drill: () => groupSummary(sub) });
          }
          const node = tree.node(group);
          for (const l of node ? [...node.ledgers].sort(byName) : []) {
            if (Math.abs(r2(l.closing)) < 0.005) continue;
            rows.push({ cells: [text(l.name), dr(l.closing), cr(l.closing)], cls: 'tp-i', value: Number(l.closing) || 0,
              drill: () => ledgerByKey(l.key, l.name) });
          }
        }
        const debit = rows.reduce((s, r) => s + Math.max(0, r.value), 0);
        const credit = rows.reduce((s, r) => s - Math.min(0, r.value), 0);
        rows.push({ cells: ['Grand Total', TP.money(debit), TP.money(credit)], cls: 'tp-total', nosel: true });
        return [{ columns: cols('Particulars', 'Closing Debit', 'Closing Credit'), rows }];
      },
    });
  }

  function chooseGroup() {
    const items = D.GROUPS.map((g) => ({ id: g.name, label: g.name, right: g.under ? '' : 'Primary' }));
    return TP.Modal.pick('Select Group', items, { listTitle: 'List of Groups' }).then((g) => {
      const name = g && (g.id || g.label || g);
      return name ? groupSummary(name) : null;
    });
  }

  // ---- Money: the settling keys -------------------------------------------

  // F6 collects from a customer, F5 pays a supplier, F4 opens the party's ledger;
  // `who` gives the party in question ({name, total}) or nothing.
  function settleButtons(scr, receivable, who, o = {}) {
    const party = () => {
      const p = who();
      if (!p || !text(p.name)) { msg('Go to a party first', 'err'); return null; }
      return p;
    };
    const voucher = (type, kind) => () => {
      const p = party();
      const V = typeof TP.Vouchers !== 'undefined' ? TP.Vouchers : null;
      if (!p || !V || typeof V.open !== 'function') return;
      V.open(type, { party: { name: text(p.name), kind }, amount: Math.max(0, TP.num(p.total)) });
    };
    const out = receivable
      ? [{ key: 'F6', label: 'Collect (Receipt)', side: 'right', fn: voucher('Receipt', 'customer') }]
      : [{ key: 'F5', label: 'Pay (Payment)', side: 'right', fn: voucher('Payment', 'vendor') }];
    if (o.ledger !== false) {
      out.push({ key: 'F4', label: 'Party Ledger', side: 'right', fn: () => {
        const p = party();
        if (p) ledgerVouchers(receivable ? 'debtors' : 'creditors', { party: p.name });
      } });
    }
    return out;
  }

  // ---- Cash/Bank Books -----------------------------------------------------

  const MONEY_GROUPS = ['Cash-in-Hand', 'Bank Accounts', 'Bank OD A/c'];

  function cashBankBooks() {
    return R.report({
      title: 'Cash/Bank Books',
      load: (s) => booksOf(s.period),
      panes: (data) => {
        const byKey = new Map(list(data.tb.rows).map((r) => [r.key, r]));
        const rows = [];
        let debit = 0, credit = 0;
        for (const l of data.map.values()) {
          if (!MONEY_GROUPS.includes(l.tpGroup)) continue;
          const r = byKey.get(l.key) || { opening: 0, debit: 0, credit: 0, closing: 0 };
          debit += Number(r.debit) || 0;
          credit += Number(r.credit) || 0;
          rows.push({ cells: [text(l.name), l.tpGroup, TP.drcr(r.opening || 0, true), TP.money(r.debit || 0, true),
            TP.money(r.credit || 0, true), TP.drcr(r.closing || 0)], drill: () => ledgerVouchers(l.key, { name: l.name }) });
        }
        rows.push({ cells: ['Grand Total', '', '', TP.money(debit), TP.money(credit), ''], cls: 'tp-total', nosel: true });
        return [{ columns: cols('Particulars', 'Group', 'Opening', 'Debit', 'Credit', 'Closing'), rows }];
      },
    });
  }

  // ---- Outstandings and a party's bills -----------------------------------
  // A party's figure is its standing as the service works it from the records:
  // what its bills and udhaar still ask, less the money the shop holds for it
  // (a receipt on account, a note kept on the khata), so it reads as its ledger
  // reads. The ageing gives the bills their age. As at a past day, or when the
  // standings cannot be read, the ageing's own figures stand alone.

  const BUCKETS = ['b0', 'b1', 'b2', 'b3'];
  const fold = (v) => text(v).toLowerCase().replace(/\s+/g, ' ');
  const tail = (v) => { const d = text(v).replace(/\D/g, '').slice(-10); return d.length >= 6 ? d : ''; };
  const sumOf = (rows, k) => r2(rows.reduce((a, r) => a + (Number(r[k]) || 0), 0));

  // The service's standings, one row a person as it finds one party: a phone's
  // rows with those of the same name that carry none; a name with two phones
  // keeps its phoneless rows apart.
  function people(rows) {
    const byName = new Map();
    for (const r of list(rows)) {
      const k = fold(r.name) || 'p:' + tail(r.phone);
      if (!byName.has(k)) byName.set(k, []);
      byName.get(k).push(r);
    }
    const out = [];
    for (const group of byName.values()) {
      const phones = [...new Set(group.map((r) => tail(r.phone)).filter(Boolean))];
      const sets = phones.length <= 1 ? [group]
        : [...phones.map((ph) => group.filter((r) => tail(r.phone) === ph)), group.filter((r) => !tail(r.phone))];
      for (const set of sets.filter((x) => x.length)) {
        const lead = set.find((r) => tail(r.phone)) || set[0];
        out.push({ name: text(lead.name) || text(lead.phone), phone: tail(lead.phone), balance: sumOf(set, 'balance'),
          advance: sumOf(set, 'advance'), held: set.flatMap((r) => list(r.held)), ages: [] });
      }
    }
    return out;
  }

  // The receivables (or payables) as at a day: each person's balance, the ages
  // of its bills and what is held on account. `standings` null: the ageing's alone.
  function owedRows(ageing, standings, payable) {
    const ages = list(ageing && ageing[payable ? 'payables' : 'receivables']);
    const plain = (p) => ({ name: text(p.name) || 'Party', phone: tail(p.phone), total: r2(p.total || 0), onAccount: 0,
      bands: BUCKETS.map((b) => r2(p[b] || 0)), bills: list(p.bills), held: [] });
    if (!standings) return ages.map(plain);
    const them = people(standings);
    // A supplier is known by name; a customer by the phone on the bill, else the name.
    const find = (a) => {
      const named = them.filter((p) => fold(p.name) === fold(a.name));
      const ph = payable ? '' : tail(a.phone);
      if (ph) return them.find((p) => p.phone === ph) || named.find((p) => !p.phone) || null;
      return named.find((p) => !p.phone) || (named.length === 1 ? named[0] : null);
    };
    const alone = [];
    for (const a of ages) { const p = find(a); if (p) p.ages.push(a); else alone.push(a); }
    const rows = them.map((p) => ({ name: p.name, phone: p.phone, total: p.balance, onAccount: p.advance,
      bands: BUCKETS.map((b) => sumOf(p.ages, b)), bills: p.ages.flatMap((a) => list(a.bills)), held: p.held }));
    return [...rows, ...alone.map(plain)].sort((x, y) => y.total - x.total);
  }

  async function owedAsAt(asOf, payable) {
    const [ageing, standings] = await Promise.all([D.ageing(asOf),
      asOf >= TP.today() ? D.standings(payable ? 'vendor' : 'customer').catch(() => null) : null]);
    return owedRows(ageing, standings, payable);
  }

  // The row the bar stands on: the grid keeps its place in the report's state.
  const underBar = (s, scr) => {
    if (!s.data) return null;
    const pane = scr.shown()[s.grid.pane];
    const row = pane && pane.rows ? pane.rows[s.grid.idx] : null;
    return row && !row.nosel ? row : null;
  };
  const blankSmall = (a) => (Math.abs(r2(a)) < 0.005 ? '' : TP.money(a));

  function outstanding(side) {
    const payable = side === 'creditors';
    let here = null;
    const def = {
      title: payable ? 'Bills Payable' : 'Bills Receivable',
      heading: payable ? 'Outstandings — Payables' : 'Outstandings — Receivables',
      when: (s) => 'as at ' + TP.dlong(s.period.to),
      load: (s) => owedAsAt(s.period.to, payable),
      panes: (data) => {
        const rows = list(data).map((p) => ({
          cells: [p.name, TP.money(p.total), ...p.bands.map(blankSmall), blankSmall(p.onAccount)],
          party: p, drill: () => billsOutstanding(p, !payable),
        }));
        const bands = BUCKETS.map((b, i) => r2(list(data).reduce((a, p) => a + p.bands[i], 0)));
        rows.push({ cells: ['Grand Total', TP.money(sumOf(list(data), 'total')), ...bands.map((a) => TP.money(a)), TP.money(sumOf(list(data), 'onAccount'))],
          cls: 'tp-total', nosel: true });
        return [{ columns: cols('Particulars', 'Pending', '0–30 days', '31–60 days', '61–90 days', 'Over 90 days', 'On Account'), rows }];
      },
      buttons: (s, scr) => [
        ...settleButtons(scr, !payable, () => {
          const row = underBar(s, scr);
          return row && row.party ? { name: row.party.name, total: row.party.total } : null;
        }),
        { gap: true },
        { key: 'Alt+F5', label: payable ? 'Receivables' : 'Payables', side: 'right', fn: () => {
          TP.App.back(true).then(() => outstanding(payable ? 'debtors' : 'creditors'));
        } },
      ],
      note: () => (payable ? 'F5 pays the party under the bar · F4 its ledger · Enter its bills'
        : 'F6 collects from the party under the bar · F4 its ledger · Enter its bills'),
    };
    here = R.report(def);
    return here;
  }
  const ageing = () => outstanding('debtors');

  // One party's open bills, then the money held for it, the total its balance.
  function billsOutstanding(record, receivable) {
    const name = text(record.name);
    let first = true;
    let party = record;
    return R.report({
      title: 'Bills Outstanding',
      heading: name || 'Party',
      dated: false,
      when: () => (receivable ? 'Receivable' : 'Payable') + ' · ' + TP.money(party.total || 0),
      load: async () => {
        if (first) { first = false; return party; }
        const rows = await owedAsAt(TP.today(), !receivable);
        const same = (p) => fold(p.name) === fold(name) && (!receivable || text(p.phone) === text(record.phone));
        party = rows.find(same) || { name, total: 0, bills: [], held: [] };
        return party;
      },
      panes: (p) => {
        const bills = [...list(p.bills)].sort((a, b) => String(a.at || '').localeCompare(String(b.at || '')));
        const rows = bills.map((b) => ({ cells: [TP.dfmt(TP.dayOf(b.at)), text(b.ref) || text(b.what), (Number(b.days) || 0) + ' days', TP.money(b.due || 0)], nosel: true }));
        for (const h of list(p.held)) rows.push({ cells: [TP.dfmt(TP.dayOf(h.date)), text(h.what) || 'On account', '', TP.money(-(Number(h.amount) || 0))], nosel: true });
        rows.push({ cells: ['', 'Total', '', TP.money(p.total || 0)], cls: 'tp-total', nosel: true });
        return [{ columns: cols('Date', 'Ref. No.', 'Overdue by', 'Pending Amount'), rows }];
      },
      buttons: (s, scr) => settleButtons(scr, receivable, () => ({ name, total: party.total })),
    });
  }

  // ---- Negative Ledgers ----------------------------------------------------

  function negativeLedgers() {
    return R.report({
      title: 'Negative Ledgers',
      empty: 'No ledger is on the wrong side.',
      load: async (s) => {
        const [books, debtors, creditors] = await Promise.all([booksOf(s.period),
          D.partyBalances('debtors', s.period), D.partyBalances('creditors', s.period)]);
        return { ...books, debtors, creditors };
      },
      panes: (data) => {
        const rows = [];
        for (const r of list(data.tb.rows)) {
          const g = rowGroup(r, data.map);
          if ((g === 'Cash-in-Hand' || g === 'Bank Accounts') && r2(r.closing) < -NIL) {
            rows.push({ cells: [text(r.name), g, TP.drcr(r.closing)], cls: 'tp-warn', drill: () => ledgerVouchers(r.key, { name: r.name }) });
          }
        }
        for (const p of list(data.debtors && data.debtors.rows)) {
          if (r2(p.closing) < -NIL) rows.push({ cells: [text(p.party), 'Sundry Debtors (paid ahead)', TP.drcr(p.closing)], cls: 'tp-warn', drill: () => ledgerVouchers('debtors', { party: p.party }) });
        }
        for (const p of list(data.creditors && data.creditors.rows)) {
          if (r2(p.closing) > NIL) rows.push({ cells: [text(p.party), 'Sundry Creditors (paid ahead)', TP.drcr(p.closing)], cls: 'tp-warn', drill: () => ledgerVouchers('creditors', { party: p.party }) });
        }
        return [{ columns: cols('Particulars', 'Group', 'Closing Balance'), rows }];
      },
    });
  }

  Object.assign(R, {
    chartMap, groupTree, sideValue, booksOf, rowGroup, opened,
    ledgerVouchers, openLedger, chooseLedger, chooseParty, ledgerByKey, trialBalance, groupSummary, chooseGroup,
    settleButtons, cashBankBooks, owedRows, outstanding, ageing, billsOutstanding, negativeLedgers,
  });
})();
