// The Analytics page: five charts over the bills the shared cache holds, with
// the Profit report's own arithmetic (`Reports.dayProfits`) so that a chart never
// disagrees with the report beside it. One pass over the bills builds every
// table; the charts are text set into the page in one go.
const Analytics = (() => {
  const KEY = 'ph_analytics_days';
  const RANGES = [[7, '7 days'], [30, '30 days'], [90, '3 months'], [365, 'A year']];
  const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  const MOST_DAYS = 400;
  const DAYS_DRAWN = 92;
  const THIN = 12;
  const PAY_COLORS = { cash: '#0d9488', upi: '#2563eb', card: '#7c3aed', credit: '#d97706', split: '#0891b2' };
  const OTHER_PAY = '#64748b';

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };

  function savedDays() {
    let v = '';
    try { v = globalThis.localStorage.getItem(KEY) || ''; } catch { v = ''; }
    const n = Math.floor(Number(v));
    return v && n >= 1 ? n : 30;
  }
  function keepDays(n) {
    try { globalThis.localStorage.setItem(KEY, String(n)); } catch { /* this computer simply does not keep it */ }
  }

  const monthLabel = (key) => MONTHS[Number(key.slice(5, 7)) - 1] + ' ' + key.slice(2, 4);
  const dayLabel = (key) => Number(key.slice(8, 10)) + '/' + Number(key.slice(5, 7));

  // Every figure the page shows, from one pass over all the bills.
  function figures(bills, daysWanted, now, notes) {
    const days = Math.max(1, Math.floor(num(daysWanted)) || 30);
    const first = Dates.daysBack(days - 1, now);
    const dayKeys = [];
    for (let k = Math.min(days, MOST_DAYS) - 1; k >= 0; k--) dayKeys.push(Dates.daysBack(k, now));
    const byDay = new Map(dayKeys.map((k) => [k, { label: dayLabel(k), sale: 0, profit: 0, bills: 0 }]));
    const months = new Map();
    const pay = new Map();
    const meds = new Map();
    const f = { days, count: 0, sale: 0, cost: 0, blind: 0 };

    // Each bill's own cuts (how it was paid, what it sold) within the days asked for.
    const bill = (b, pr, day) => {
      if (day < first) return;
      const way = text(b.paymentMethod || 'cash').toLowerCase();
      const parts = way === 'split' && Array.isArray(b.splitPayments) && b.splitPayments.length
        ? b.splitPayments.map((p) => [text((p && p.method) || 'cash').toLowerCase(), num(p && p.amount)])
        : [[way, num(b.grandTotal)]];
      for (const [w, amt] of parts) pay.set(w, (pay.get(w) || 0) + amt);

      for (const l of Array.isArray(pr.each) ? pr.each : []) med(l);
    };
    const med = (l) => {
      const name = text(l.name);
      let e = meds.get(name);
      if (!e) { e = { name, qty: 0, rev: 0, cost: 0, costed: 0, blind: 0 }; meds.set(name, e); }
      e.qty += num(l.qty);
      if (l.costed) { e.rev += num(l.rev); e.cost += num(l.cost); e.costed += 1; } else e.blind += num(l.rev);
    };
    // A medicine's goods back come off it as they come off the profit.
    const note = (l) => { if (l.day >= first) med(l); };
    // Sale, cost and profit by the Profit report's own reading: goods back on
    // credit notes come off once, on the day they came back.
    const { days: perDay } = Reports.dayProfits(Array.isArray(bills) ? bills : [], Array.isArray(notes) ? notes : [], undefined, undefined, { bill, note });
    for (const [day, x] of perDay) {
      const mk = day.slice(0, 7);
      let m = months.get(mk);
      if (!m) { m = { key: mk, sale: 0, profit: 0 }; months.set(mk, m); }
      m.sale += x.rev;
      m.profit += x.rev - x.cost;
      if (day < first) continue;
      f.count += x.bills;
      f.sale += x.rev;
      f.cost += x.cost;
      f.blind += x.blind;
      const d = byDay.get(day);
      if (d) { d.sale += x.rev; d.profit += x.rev - x.cost; d.bills += x.bills; }
    }

    f.profit = f.sale - f.cost;
    f.margin = f.sale > 0 ? f.profit / f.sale * 100 : null;
    f.daily = dayKeys.map((k) => byDay.get(k));
    f.months = [...months.values()].sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)).slice(-6)
      .map((m) => ({ label: monthLabel(m.key), sale: m.sale, profit: m.profit }));
    f.pay = [...pay.entries()].filter(([, v]) => v > 0).sort((a, b) => b[1] - a[1])
      .map(([w, v]) => ({ label: w.toUpperCase(), value: v, color: PAY_COLORS[w] || OTHER_PAY }));
    const costed = [...meds.values()].filter((e) => e.costed > 0);
    f.top = costed.map((e) => ({ name: e.name, profit: e.rev - e.cost }))
      .sort((a, b) => b.profit - a.profit).slice(0, 8);
    f.cheap = costed.filter((e) => e.rev > 0).map((e) => ({ name: e.name, rev: e.rev, margin: (e.rev - e.cost) / e.rev * 100 }))
      .filter((e) => e.margin < THIN).sort((a, b) => a.margin - b.margin).slice(0, 8);
    return f;
  }

  const cheapColor = (margin) => (margin < 0 ? Chart.LOSS : margin < 5 ? '#ea580c' : '#d97706');
  const SERIES = () => [{ key: 'sale', name: 'Sale', color: Chart.COLORS[0] }, { key: 'profit', name: 'Profit', color: Chart.COLORS[1] }];

  function card(title, why, body) {
    return `<section class="an-card"><h3>${esc(title)}</h3><p class="an-why">${esc(why)}</p>${body}</section>`;
  }

  function markup(f) {
    const plural = f.count === 1 ? 'bill' : 'bills';
    const chips = RANGES.map(([n, w]) => `<button type="button" class="chip${n === f.days ? ' on' : ''}" data-days="${n}">${esc(w)}</button>`).join('');
    const tile = (label, value, cls) => `<div class="an-tile${cls ? ' ' + cls : ''}"><div class="an-label">${esc(label)}</div><div class="an-value">${esc(value)}</div></div>`;
    const margin = f.margin === null ? '—' : (Math.round(f.margin * 10) / 10).toFixed(1) + '%';
    const series = SERIES();
    const warn = f.blind > 0.005
      ? `<p class="an-warn"><b>${esc(Money.money(f.blind))}</b> of this period's sales had no purchase price on the line, so they are not in the profit or in any chart below. Those are medicines billed straight from the national list instead of from your own stock.</p>`
      : '';
    return `<div class="analytics">
      <div class="pg-head"><div class="pg-title">Analytics</div><div class="pg-sub">Last ${f.days} days</div>
        <div class="pg-note">${f.count} ${plural}</div></div>
      <div class="topbar an-bar">${chips}<button type="button" data-refresh>Refresh</button></div>
      <div class="an-tiles">
        ${tile('Sale (goods)', Money.money(f.sale))}${tile('What it cost', Money.money(f.cost))}
        ${tile('Profit', Money.money(f.profit), f.profit < 0 ? 'bad' : 'good')}
        ${tile('Margin', margin, f.profit < 0 ? 'bad' : '')}
        ${tile('Not costed', Money.money(f.blind), f.blind > 0.005 ? 'warn' : '')}
      </div>
      ${warn}
      ${card('Sale and profit, day by day', 'A tall blue bar with no green under it is a busy day that earned nothing',
    Chart.bars({ rows: f.daily, series, height: 280, max: DAYS_DRAWN }) + Chart.legend(series))}
      <div class="an-two">
        ${card('Where the profit comes from', 'Top 8 by rupees earned',
    Chart.hbars({ rows: f.top.map((t) => ({ label: t.name, value: t.profit, note: Money.money(t.profit) })), empty: 'No line here can be costed yet.' }))}
        ${card('How people pay', 'Credit is money you have not got yet', Chart.donut({ rows: f.pay, caption: 'billed' }))}
      </div>
      <div class="an-two">
        ${card('Six months', 'Is this month normal for this shop?', Chart.bars({ rows: f.months, series, height: 220 }) + Chart.legend(series))}
        ${card('Sold too cheap', 'Under 12% margin — worst first',
    Chart.hbars({ rows: f.cheap.map((c) => ({ label: c.name, value: Math.max(1, c.rev), note: (Math.round(c.margin * 10) / 10).toFixed(1) + '%', color: cheapColor(c.margin) })),
      empty: 'Nothing is selling under 12%. Good.' }))}
      </div>
      <p class="an-foot">Sale is the <b>goods</b> half of every bill. The GST inside an MRP belongs to the government, so it is left out of both the sale and the profit — which is why these figures are smaller than the till, and right.</p>
    </div>`;
  }

  function draw(host, bills, opts) {
    if (!host) return;
    const o = opts || {};
    const days = Math.max(1, Math.floor(num(o.days)) || 30);
    host.innerHTML = markup(figures(bills, days, undefined, o.notes));
    host.querySelectorAll('[data-days]').forEach((b) => b.addEventListener('click', () => {
      const n = Number(b.dataset.days);
      keepDays(n);
      draw(host, bills, Object.assign({}, o, { days: n }));
    }));
    const again = host.querySelector('[data-refresh]');
    if (again) again.addEventListener('click', () => { if (typeof o.onReload === 'function') o.onReload(); });
  }

  return { draw, savedDays, figures };
})();
