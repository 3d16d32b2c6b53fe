// The three statements: Trading and Profit & Loss, the Balance Sheet and
// Ratio Analysis. The shop keeps no stock ledger, so the period's closing
// stock is walked back from the shelf today and its opening stock worked out
// so that opening + purchases − closing is the cost of the goods sold.
(() => {
  const R = TP.Reports;
  const D = TP.Data;
  const r2 = (v) => TP.r2(v);
  const NIL = 0.004;
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const list = (v) => (Array.isArray(v) ? v : []);
  const nil = (a) => Math.abs(r2(a)) <= NIL;
  const { neg } = R;
  const AMOUNT = 'tp-r tp-n';

  // ---- The rules, apart from any reading -----------------------------------

  // The closing of a chart key in a trial balance, 0 when it has no row.
  const closingOf = (tb, key) => num((list(tb && tb.rows).find((r) => r && r.key === key) || {}).closing);
  const purchasesIn = (tb) => closingOf(tb, 'purch') + closingOf(tb, 'purch-ret');

  // memo: the shelf at cost now; after: {purch, cogs} of the days since the
  // period ended, or null when it ends today or later.
  function stockRule({ memo, after, cogs, purch }) {
    let closing = r2(num(memo));
    if (after) closing = r2(closing - num(after.purch) + num(after.cogs));
    const c = r2(num(cogs)), p = r2(num(purch));
    const opening = Math.max(0, r2(closing + c - p));
    return { opening, closing: Math.max(0, closing), cogs: c, purch: p };
  }

  // Sales, purchases and the rest from the tree; incomes are credits, shown positive.
  function figures(tree, stock) {
    const T = (g) => tree.total(g);
    const a = {
      sales: r2(-T('Sales Accounts')), directIncomes: r2(-T('Direct Incomes')),
      purchases: r2(T('Purchase Accounts')), directExpenses: r2(T('Direct Expenses')),
      indirectIncomes: r2(-T('Indirect Incomes')), indirectExpenses: r2(T('Indirect Expenses')),
    };
    a.gross = r2(a.sales + a.directIncomes + stock.closing - stock.opening - a.purchases - a.directExpenses);
    a.nett = r2(a.gross + a.indirectIncomes - a.indirectExpenses);
    return a;
  }

  // Both panes the same length, then each closed by its total line.
  function even(left, right) {
    while (left.length < right.length) left.push({ cells: ['', ''], nosel: true });
    while (right.length < left.length) right.push({ cells: ['', ''], nosel: true });
  }

  // A group's bold line (left out when nil and holding no ledger of its own), and
  // when detailed its own ledgers one level in.
  function groupLines(acc, group, figure, o) {
    const node = acc.tree.node(group);
    const own = node ? node.ledgers : [];
    if (nil(figure) && !own.length) return [];
    const out = [{ cells: [group, neg(figure)], cls: 'tp-b', drill: () => o.open('group', group) }];
    if (!o.detailed) return out;
    const nature = D.natureOf(group);
    for (const l of own) {
      if (Math.abs(r2(l.closing)) < 0.005) continue;
      out.push({ cells: [String(l.name || ''), neg(R.sideValue(nature, num(l.closing)))], cls: 'tp-i', level: 1,
        drill: () => o.open('ledger', l.key, l.name) });
    }
    return out;
  }

  function profitLossPanes(acc, o) {
    const { stock } = acc;
    const left = [{ cells: ['Opening Stock', neg(stock.opening)], cls: 'tp-b', drill: () => o.open('stock') },
      ...groupLines(acc, 'Purchase Accounts', acc.purchases, o), ...groupLines(acc, 'Direct Expenses', acc.directExpenses, o)];
    const right = [...groupLines(acc, 'Sales Accounts', acc.sales, o), ...groupLines(acc, 'Direct Incomes', acc.directIncomes, o),
      { cells: ['Closing Stock', neg(stock.closing)], cls: 'tp-b', drill: () => o.open('stock') }];
    const gross = acc.gross, loss = gross < 0;
    const trading = r2(Math.max(stock.opening + acc.purchases + acc.directExpenses + (loss ? 0 : gross),
      acc.sales + acc.directIncomes + stock.closing + (loss ? -gross : 0)));
    if (loss) right.push({ cells: ['Gross Loss c/o', neg(-gross)], cls: 'tp-b tp-i', nosel: true });
    else left.push({ cells: ['Gross Profit c/o', neg(gross)], cls: 'tp-b tp-i', nosel: true });
    even(left, right);
    for (const side of [left, right]) side.push({ cells: ['', TP.money(trading)], cls: 'tp-total', nosel: true });
    if (loss) left.push({ cells: ['Gross Loss b/f', neg(-gross)], cls: 'tp-b tp-i', nosel: true });
    left.push(...groupLines(acc, 'Indirect Expenses', acc.indirectExpenses, o));
    if (!loss) right.push({ cells: ['Gross Profit b/f', neg(gross)], cls: 'tp-b tp-i', nosel: true });
    right.push(...groupLines(acc, 'Indirect Incomes', acc.indirectIncomes, o));
    const nett = acc.nett;
    if (nett >= 0) left.push({ cells: ['Nett Profit', neg(nett)], cls: 'tp-b', nosel: true });
    else right.push({ cells: ['Nett Loss', neg(-nett)], cls: 'tp-b', nosel: true });
    even(left, right);
    const pos = (v) => Math.max(0, v);
    const total = r2(Math.max(pos(-gross) + pos(acc.indirectExpenses) + pos(nett), pos(gross) + pos(acc.indirectIncomes) + pos(-nett)));
    for (const side of [left, right]) side.push({ cells: ['Total', TP.money(total)], cls: 'tp-total', nosel: true });
    const columns = [{ h: 'Particulars' }, { h: o.company || '', cls: AMOUNT }];
    return [{ columns, rows: left }, { columns, rows: right }];
  }

  const LIABILITIES = ['Capital Account', 'Loans (Liability)', 'Current Liabilities', 'Suspense A/c'];
  const ASSETS = ['Fixed Assets', 'Investments', 'Current Assets', 'Misc. Expenses (ASSET)'];

  function balanceSheetPanes(acc, o) {
    const { tree, stock } = acc;
    const side = (groups, inner) => {
      const rows = [];
      let total = 0;
      for (const g of groups) {
        const nature = D.natureOf(g);
        const line = inner && inner.group === g && inner.amount > NIL ? inner : null;
        const figure = r2(R.sideValue(nature, tree.total(g)) + (line ? line.amount : 0));
        const own = (tree.node(g) || { ledgers: [] }).ledgers;
        if (nil(figure) && !own.some((l) => !nil(l.closing)) && !line) continue;
        rows.push({ cells: [g, neg(figure)], cls: 'tp-b', drill: () => o.open('group', g) });
        if (line) rows.push({ cells: [line.label, TP.money(line.amount)], level: 1, drill: line.drill });
        for (const sub of tree.subs(g)) {
          const v = r2(R.sideValue(nature, tree.total(sub)));
          if (!nil(v)) rows.push({ cells: [sub, TP.money(v)], level: 1, drill: () => o.open('group', sub) });
        }
        if (o.detailed) {
          for (const l of own) {
            if (Math.abs(r2(l.closing)) < 0.005) continue;
            rows.push({ cells: [String(l.name || ''), neg(R.sideValue(nature, num(l.closing)))], cls: 'tp-i', level: 1,
              drill: () => o.open('ledger', l.key, l.name) });
          }
        }
        total += figure;
      }
      return { rows, total };
    };
    const L = side(LIABILITIES);
    if (!nil(acc.nett)) {
      L.rows.push({ cells: ['Profit & Loss A/c', neg(acc.nett)], cls: 'tp-b', drill: () => o.open('pnl') });
      L.total += acc.nett;
    }
    if (stock.opening > NIL) {
      L.rows.push({ cells: ['Diff. in Opening Balances', TP.money(stock.opening)], cls: 'tp-b tp-i', nosel: true });
      L.total += stock.opening;
    }
    const A = side(ASSETS, { group: 'Current Assets', label: 'Closing Stock', amount: stock.closing, drill: () => o.open('stock') });
    even(L.rows, A.rows);
    const difference = r2(A.total - L.total);
    if (Math.abs(difference) > 0.01) {
      L.rows.push({ cells: ['Difference in books', neg(difference)], cls: 'tp-warn', nosel: true });
      A.rows.push({ cells: ['', ''], nosel: true });
      L.total += difference;
    }
    L.rows.push({ cells: ['Total', TP.money(L.total)], cls: 'tp-total', nosel: true });
    A.rows.push({ cells: ['Total', TP.money(A.total)], cls: 'tp-total', nosel: true });
    const at = { h: 'as at ' + TP.dfmt(o.to), cls: AMOUNT };
    return [{ columns: [{ h: 'Liabilities' }, at], rows: L.rows }, { columns: [{ h: 'Assets' }, at], rows: A.rows }];
  }

  const DASH = '—';
  const percent = (x, y) => (Math.abs(r2(y)) > NIL ? TP.money(r2((x / y) * 100)).replace('(-)', '-') + ' %' : DASH);
  const ratio = (x, y) => (Math.abs(r2(y)) > NIL ? r2(x / y).toFixed(2) + ' : 1' : DASH);

  function ratioPanes(acc, o) {
    const { tree, stock } = acc;
    const v = (g) => r2(R.sideValue(D.natureOf(g), tree.total(g)));
    const currentAssets = r2(v('Current Assets') + stock.closing);
    const currentLiabilities = v('Current Liabilities');
    const working = r2(currentAssets - currentLiabilities);
    const capital = r2(v('Capital Account') + acc.nett);
    const days = Math.max(1, Math.round((TP.toDate(o.to) - TP.toDate(o.from)) / 86400000) + 1);
    const { sales, nett, gross } = acc;
    const group = (g, figure) => ({ cells: [g, neg(figure)], drill: () => o.open('group', g) });
    const left = [
      { cells: ['Working Capital', neg(working)], cls: 'tp-b', nosel: true },
      group('Cash-in-Hand', v('Cash-in-Hand')), group('Bank Accounts', v('Bank Accounts')),
      group('Sundry Debtors', v('Sundry Debtors')), group('Sundry Creditors', v('Sundry Creditors')),
      group('Sales Accounts', sales), group('Purchase Accounts', acc.purchases),
      { cells: ['Stock-in-Hand', neg(stock.closing)], drill: () => o.open('stock') },
      { cells: ['Nett Profit', neg(nett)], drill: () => o.open('pnl') },
      { cells: ['Wkg. Capital Turnover (Sales / Wkg. Capital)', Math.abs(working) > NIL ? r2(sales / working).toFixed(2) : DASH], nosel: true },
      { cells: ['Inventory Turnover (Sales / Closing Stock)', stock.closing > NIL ? r2(sales / stock.closing).toFixed(2) : DASH], nosel: true },
    ];
    const row = (label, figure) => ({ cells: [label, figure], nosel: true });
    const right = [
      row('Current Ratio (Current Assets : Current Liabilities)', ratio(currentAssets, currentLiabilities)),
      row('Quick Ratio (Current Assets − Stock : Current Liabilities)', ratio(currentAssets - stock.closing, currentLiabilities)),
      row('Debt/Equity Ratio (Loans : Capital + Nett Profit)', ratio(v('Loans (Liability)'), capital)),
      row('Gross Profit %', percent(gross, sales)),
      row('Nett Profit %', percent(nett, sales)),
      row('Operating Cost % (as % of Sales)', percent(sales - nett, sales)),
      row('Recv. Turnover in days (payment performance of Debtors)', Math.abs(r2(sales)) > NIL ? Math.round((v('Sundry Debtors') / sales) * days) + ' days' : DASH),
      row('Return on Investment % (Nett Profit / Capital)', percent(nett, capital)),
      row('Return on Wkg. Capital % (Nett Profit / Wkg. Capital)', percent(nett, working)),
    ];
    return [{ columns: [{ h: 'Principal Groups' }, { h: 'Amount', cls: AMOUNT }], rows: left },
      { columns: [{ h: 'Principal Ratios' }, { h: '', cls: 'tp-r' }], rows: right }];
  }

  // ---- The readings --------------------------------------------------------

  async function stockFor(period, tb) {
    const today = TP.today();
    const after = period.to < today ? { from: TP.addDays(period.to, 1), to: today } : null;
    const [later, laterPnl, pnl] = await Promise.all([
      after ? D.trialBalance(after) : null, after ? D.pnl(after) : null, D.pnl(period)]);
    return stockRule({
      memo: tb && tb.memo ? tb.memo.closingStock : 0,
      after: after ? { purch: purchasesIn(later), cogs: num(laterPnl && laterPnl.cogs) } : null,
      cogs: num(pnl && pnl.cogs),
      purch: purchasesIn(tb),
    });
  }

  async function accounts(period) {
    const books = await R.booksOf(period);
    const stock = await stockFor(period, books.tb);
    const acc = { ...books, stock, T: (g) => books.tree.total(g) };
    return Object.assign(acc, figures(books.tree, stock));
  }

  // Where Enter on a statement's line goes.
  const opener = (what, a, b) => {
    if (what === 'group') return R.groupSummary(a);
    if (what === 'ledger') return R.ledgerByKey(a, b);
    if (what === 'stock') return R.opened('stockSummary', '');
    if (what === 'pnl') return profitLoss();
    return null;
  };
  const company = () => (TP.App.companyName ? TP.App.companyName() || '' : '');

  function profitLoss() {
    return R.report({
      title: 'Profit & Loss A/c',
      detail: true,
      load: (s) => accounts(s.period),
      panes: (acc, s) => profitLossPanes(acc, { detailed: s.detailed, company: company(), open: opener }),
      note: (acc) => 'Cost of the goods sold, from the bills\' own cost prices: ' + TP.money(acc.stock.cogs)
        + '. Opening stock is worked out so that opening + purchases − closing comes to that.',
    });
  }

  function balanceSheet() {
    return R.report({
      title: 'Balance Sheet',
      detail: true,
      when: (s) => 'as at ' + TP.dlong(s.period.to),
      load: (s) => accounts(s.period),
      panes: (acc, s) => balanceSheetPanes(acc, { detailed: s.detailed, to: s.period.to, open: opener }),
    });
  }

  function ratios() {
    return R.report({
      title: 'Ratio Analysis',
      load: (s) => accounts(s.period),
      panes: (acc, s) => ratioPanes(acc, { from: s.period.from, to: s.period.to, open: opener }),
    });
  }

  Object.assign(R, {
    stockRule, figures, profitLossPanes, balanceSheetPanes, ratioPanes,
    stockFor, accounts, profitLoss, balanceSheet, ratios,
  });
})();
