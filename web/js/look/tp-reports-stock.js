// The shelf's reports: the Stock Summary (by group, by medicine, by batch),
// the Expiry Statement, one medicine's movements, Reorder Status and
// Negative Stock. All but the movements stand as at today.
(() => {
  const { App, Modal } = TP;
  const { report } = TP.Reports;
  const D = TP.Data;

  const AMOUNT = 'tp-r tp-n';
  const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const groupOf = (p) => text(p && p.category).trim() || 'General';
  const byName = (a, b) => text(a.name).localeCompare(text(b.name));
  const asAt = () => 'as at ' + TP.dlong(TP.today());
  const setting = (key, fallback) => {
    const v = typeof Settings !== 'undefined' && Settings.get ? num(Settings.get(key)) : 0;
    return v > 0 ? v : fallback;
  };
  // Stock as a chemist says it, a negative with the look's minus mark.
  const words = (p, q) => String(D.stockWords(p, q)).replace(/^-/, '(-)');
  const shelf = async () => (await D.items({ fresh: true })).filter((p) => p && text(p.name).trim());

  // A batch as the shelf keeps it.
  const batchStock = (b) => num(b && (b.stock !== undefined && b.stock !== null ? b.stock : b.qty));
  const batchExpiry = (b) => (b && (b.expiryDate || b.exp || b.expiry)) || '';
  const batchNo = (b) => text(b && (b.batchNo || b.batch)) || '—';

  // ---- Stock Summary -------------------------------------------------------
  const SUMMARY_COLS = [{ h: 'Particulars' }, { h: 'Quantity', cls: 'tp-r' }, { h: 'Rate', cls: AMOUNT }, { h: 'Value', cls: AMOUNT }];

  // A row whose cells and look are worked out when first asked for: a detailed
  // summary of a big shelf holds tens of thousands of rows, and the grid draws
  // only those the bar or the scroll reaches.
  function later(row, make) {
    let got = null;
    const get = () => got || (got = make());
    for (const key of ['cells', 'cls']) Object.defineProperty(row, key, { enumerable: true, get: () => get()[key] });
    return row;
  }

  function medicineRows(p, level, detailed) {
    const rows = [later({ level, drill: () => stockItem(p) }, () => {
      const stock = D.stockOf(p);
      return { cells: [text(p.name), words(p, stock), TP.money(D.costOf(p)), TP.money(D.stockValue(p))], cls: stock < 0 ? 'tp-warn' : '' };
    })];
    if (!detailed) return rows;
    for (const b of D.batchesOf(p)) {
      const q = batchStock(b);
      if (Math.abs(q) < 1e-9) continue;
      rows.push(later({ level: level + 1, nosel: true }, () => {
        const exp = batchExpiry(b);
        const cost = D.batchCost(b, p);
        const left = Dates.monthsLeft(exp);
        return {
          cells: ['Batch ' + batchNo(b) + (Dates.expiry(exp) ? '  ·  Exp ' + D.expShow(exp) : ''), words(p, q),
            TP.money(cost), TP.money(Math.max(0, q) * cost)],
          cls: 'tp-i' + (left !== null && left < 0 ? ' tp-warn' : ''),
        };
      }));
    }
    return rows;
  }

  function stockSummary(group = '', o = {}) {
    const batches = !!(o && o.batches);
    const title = batches ? 'Batch-wise Stock' : 'Stock Summary';
    return report({
      title, heading: group || title, dated: false, detail: true, detailedStart: batches, when: asAt,
      load: shelf,
      note: () => 'Valued batch by batch at what each batch cost · Alt+F1 shows the batches and their expiry.',
      panes: (items, s) => {
        const rows = [];
        let total = 0;
        if (group) {
          for (const p of (items || []).filter((x) => groupOf(x) === group).sort(byName)) {
            total += D.stockValue(p);
            rows.push(...medicineRows(p, 0, s.detailed));
          }
        } else {
          const groups = new Map();
          for (const p of items || []) {
            if (!groups.has(groupOf(p))) groups.set(groupOf(p), []);
            groups.get(groupOf(p)).push(p);
          }
          for (const name of [...groups.keys()].sort((a, b) => a.localeCompare(b))) {
            const list = groups.get(name).sort(byName);
            const value = list.reduce((a, p) => a + D.stockValue(p), 0);
            total += value;
            rows.push({ cells: [name, list.length + (list.length === 1 ? ' item' : ' items'), '', TP.money(value)], cls: 'tp-b',
              drill: () => stockSummary(name, { batches }) });
            if (s.detailed) for (const p of list) rows.push(...medicineRows(p, 1, true));
          }
        }
        rows.push({ cells: ['Grand Total', '', '', TP.money(total)], cls: 'tp-total', nosel: true });
        return [{ columns: SUMMARY_COLS, superHead: [{ h: '' }, { h: 'Closing Balance', span: 3 }], rows }];
      },
    });
  }

  // ---- Expiry Statement ----------------------------------------------------
  const monthsWord = (n) => n + (n === 1 ? ' month' : ' months');

  function expiry(months) {
    const within = num(months) > 0 ? num(months) : setting('expiryMonths', 3);
    return report({
      title: 'Expiry Statement', dated: false, when: () => asAt() + ' · within ' + monthsWord(within),
      empty: 'No batch on the shelf is expired or close to it.',
      load: async () => {
        const out = [];
        for (const p of await shelf()) {
          for (const b of D.batchesOf(p)) {
            const stock = batchStock(b);
            const left = Dates.monthsLeft(batchExpiry(b));
            if (stock > 0 && left !== null && left <= within) out.push({ p, b, stock, left, ym: Dates.expiry(batchExpiry(b)) });
          }
        }
        return out.sort((a, b) => (a.ym < b.ym ? -1 : a.ym > b.ym ? 1 : byName(a.p, b.p)));
      },
      buttons: () => [{ key: 'F5', label: 'Months', fn: () => askMonths(within) }],
      panes: (list) => {
        const rows = [];
        let kind = null;
        let total = 0;
        for (const x of list || []) {
          const expired = x.left < 0;
          if (expired !== kind) {
            kind = expired;
            rows.push({ cells: [expired ? 'Expired — not to be sold' : 'Expiring within ' + monthsWord(within)], cls: 'tp-sect', nosel: true, span: 6 });
          }
          const value = x.stock * D.batchCost(x.b, x.p);
          total += value;
          rows.push({
            cells: [text(x.p.name), batchNo(x.b), D.expShow(batchExpiry(x.b)),
              expired ? 'expired' : x.left === 0 ? 'this month' : monthsWord(x.left), words(x.p, x.stock), TP.money(value)],
            cls: expired ? 'tp-warn' : '', drill: () => stockItem(x.p),
          });
        }
        if ((list || []).length) {
          rows.push({ cells: ['Total', list.length + (list.length === 1 ? ' batch' : ' batches'), '', '', '', TP.money(total)], cls: 'tp-total', nosel: true });
        }
        return [{ columns: [{ h: 'Medicine' }, { h: 'Batch' }, { h: 'Expiry' }, { h: 'Left', cls: 'tp-r' },
          { h: 'Quantity', cls: 'tp-r' }, { h: 'Value at cost', cls: AMOUNT }], rows }];
      },
    });
  }

  async function askMonths(within) {
    const got = await Modal.form('Expiry Statement', [{ name: 'months', label: 'Within months', value: String(within) }]);
    if (!got) return;
    const n = Math.max(0, Math.min(36, Math.round(TP.num(got.months))));
    await App.back(true);
    expiry(n);
  }

  // ---- Stock Item Vouchers -------------------------------------------------
  const KINDS = {
    sale: 'Sales', purchase: 'Purchase', sale_return: 'Credit Note', credit_note: 'Credit Note', debit_note: 'Debit Note',
    manual: 'Stock Journal', adjust: 'Physical Stock', opening: 'Opening', audit: 'Physical Stock', reversal: 'Reversal',
    transfer: 'Stock Transfer',
  };

  function stockItem(p) {
    const id = p._id || p.id;
    return report({
      title: 'Stock Item Vouchers', heading: text(p.name),
      sub: () => (App.companyName ? App.companyName() || '' : '') + ' · ' + groupOf(p),
      load: (s) => API.request('/stock/item-history?productId=' + encodeURIComponent(id) + '&from=' + s.period.from),
      panes: (a, s) => {
        const moves = ((a && a.rows) || []).slice().sort((x, y) => Date.parse(x.at) - Date.parse(y.at));
        const now = num(a && a.product && a.product.quantity);
        const unit = text((a && a.product && a.product.unit) || p.unit);
        // Backwards from the stock now: each row's closing is the running figure before its change comes off.
        let running = now;
        const closing = [];
        for (let i = moves.length - 1; i >= 0; i -= 1) {
          closing[i] = running;
          running -= num(moves[i].change);
        }
        const rows = [{ cells: [TP.dfmt(s.period.from), 'Opening Balance', '', '', '', '', TP.qty(running, unit)], cls: 'tp-b', nosel: true }];
        let inward = 0, outward = 0;
        moves.forEach((m, i) => {
          const day = TP.dayOf(m.at);
          if (!day || day < s.period.from || day > s.period.to) return;
          const change = num(m.change);
          if (change > 0) inward += change; else outward -= change;
          rows.push({ cells: [TP.dfmt(day), text(m.party || m.note), KINDS[m.kind] || text(m.kind), text(m.docNo),
            change > 0 ? TP.qty(change) : '', change < 0 ? TP.qty(-change) : '', TP.qty(closing[i], unit)] });
        });
        rows.push({ cells: ['', 'Totals', '', '', TP.qty(inward), TP.qty(outward), TP.qty(now, unit)], cls: 'tp-total', nosel: true });
        return [{ columns: [{ h: 'Date' }, { h: 'Particulars' }, { h: 'Vch Type' }, { h: 'Vch No.' }, { h: 'Inwards', cls: 'tp-r' },
          { h: 'Outwards', cls: 'tp-r' }, { h: 'Closing', cls: 'tp-r' }], rows }];
      },
    });
  }

  async function chooseItem() {
    let p;
    if (TP.Masters && typeof TP.Masters.pickItem === 'function') p = await TP.Masters.pickItem('Select Stock Item');
    else {
      const items = (await shelf()).map((x) => ({ id: x._id || x.id, label: text(x.name), right: words(x, D.stockOf(x)), p: x }));
      const got = await Modal.pick('Select Stock Item', items, { listTitle: 'List of Stock Items' });
      p = got && got.p;
    }
    if (p) stockItem(p);
  }

  async function chooseStockGroup() {
    let groups;
    if (TP.Masters && typeof TP.Masters.allStockGroups === 'function') groups = await TP.Masters.allStockGroups();
    else groups = [...new Set((await shelf()).map(groupOf))].sort((a, b) => a.localeCompare(b));
    const got = await Modal.pick('Select Stock Group', groups.map((g) => ({ id: g, label: g })), { listTitle: 'List of Stock Groups' });
    if (got) stockSummary(got.id);
  }

  // ---- Reorder Status and Negative Stock -----------------------------------
  function reorder() {
    return report({
      title: 'Reorder Status', dated: false, when: asAt, empty: 'Every medicine is above its reorder level.',
      load: async () => {
        const low = setting('lowDefault', 5);
        return (await shelf()).map((p) => ({ p, stock: D.stockOf(p), level: num(p.minStock) > 0 ? num(p.minStock) : low }))
          .filter((x) => x.level > 0 && x.stock <= x.level).sort((a, b) => (a.stock - a.level) - (b.stock - b.level));
      },
      panes: (list) => [{
        columns: [{ h: 'Particulars' }, { h: 'Closing Stock', cls: 'tp-r' }, { h: 'Reorder Level', cls: 'tp-r' }, { h: 'Shortfall', cls: 'tp-r' }],
        rows: (list || []).map((x) => ({
          cells: [text(x.p.name), words(x.p, x.stock), TP.qty(x.level, text(x.p.unit)), TP.qty(x.level - x.stock, text(x.p.unit))],
          drill: () => stockItem(x.p),
        })),
      }],
    });
  }

  function negativeStock() {
    return report({
      title: 'Negative Stock', dated: false, when: asAt, empty: 'No medicine has gone below zero.',
      load: async () => (await shelf()).filter((p) => D.stockOf(p) < 0),
      panes: (list) => [{
        columns: [{ h: 'Particulars' }, { h: 'Quantity', cls: 'tp-r' }, { h: 'Stock Group' }],
        rows: (list || []).map((p) => ({ cells: [text(p.name), words(p, D.stockOf(p)), text(p.category)], cls: 'tp-warn', drill: () => stockItem(p) })),
      }],
    });
  }

  Object.assign(TP.Reports, { stockSummary, expiry, stockItem, chooseItem, chooseStockGroup, reorder, negativeStock });
})();
