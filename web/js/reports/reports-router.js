// The report router: each report's route to its drawing, once every family has loaded.
(() => {
  const _in = Reports._in;
  const {
    NEAR, cancelledBehind, cancelledNumbers, creditNotes, current, dayTest, drawBuy, drawDay,
    drawDisc, drawDoc, drawGst, drawH1, drawHist, drawItems, drawMoney, drawMove, drawParty,
    drawProfit, drawRefill, drawSale, drawSales, drawStock, drawTally, esc, isObj, list, load,
    momentOf, notesRead, ours, paint, period, stampOf, tables, text,
  } = _in;

  // ---- The router ----

  const DRAWN = { 'r-sale': drawSale, 'r-profit': drawProfit, 'r-item': drawItems, 'r-tally': drawTally,
    'r-day': drawDay, 'r-money': drawMoney, 'r-move': drawMove, 'r-h1': drawH1, 'r-party': drawParty, 'r-gst': drawGst,
    'r-sales': drawSales, 'r-refill': drawRefill, 'r-doc': drawDoc };
  // Reports that read no bills: the shelf, or the purchase bills.
  const APART = { 'r-stock': (pane) => drawStock(pane), 'r-buy': drawBuy, 'r-disc': drawDisc };
  const drawing = new WeakMap();   // the latest draw asked of each pane
  // Reports that read every bill and cut the period themselves: no period's list made for them.
  const WHOLE_BOOK = new Set(['r-h1']);

  async function draw(pane, route, opts = {}) {
    if (!pane) return;
    pane.dataset.route = route;
    current.pane = pane;
    current.route = route;
    const token = {};
    drawing.set(pane, token);
    const scroll = opts.quiet ? { pane: pane.scrollTop, wrap: (pane.querySelector('.rp-scroll') || {}).scrollTop || 0 } : null;
    if (route === 'r-hist') {
      await drawHist(pane, () => drawing.get(pane) === token && current.route === route);
      return;
    }
    if (APART[route]) {
      ours();
      try {
        await APART[route](pane, { quiet: !!opts.quiet, still: () => drawing.get(pane) === token && current.route === route });
      } catch (e) {
        if (drawing.get(pane) === token) pane.textContent = 'Could not draw this report — ' + text(e && e.message);
      }
      if (scroll && drawing.get(pane) === token) {
        const wrap = pane.querySelector('.rp-scroll');
        if (wrap) wrap.scrollTop = scroll.wrap;
      }
      return;
    }
    const fn = DRAWN[route];
    if (!fn) {
      // A report of a later build: its pane keeps its title.
      const label = typeof screenLabel === 'function' ? screenLabel(route) : route;
      pane.innerHTML = `<div class="pg-head"><div class="pg-title">${esc(label || route)}</div></div>`;
      return;
    }
    if (!opts.quiet && (!_in.bills || !pane.childElementCount)) pane.textContent = 'Reading the bills…';
    try {
      const all = await load();
      const notesAll = await creditNotes();
      let gone = [];
      if (route === 'r-sale') {
        if (_in.cancelled) { gone = _in.cancelled; cancelledBehind(); } else gone = await cancelledNumbers(true);
      }
      if (drawing.get(pane) !== token) return;
      const p = period();
      const inside = dayTest(p);
      const periodBills = WHOLE_BOOK.has(route) ? [] : list(all).filter((b) => isObj(b) && inside(stampOf(b).day) && !Money.isOpening(b))
        .sort((a, b) => stampOf(b).at - stampOf(a).at);
      const notes = notesAll.filter((n) => inside(Dates.localDay(momentOf(n))));
      const notesAre = notesRead();
      await fn(pane, periodBills, notes, gone, { all: list(all), notesAll, notesFailed: notesAre.failed, still: () => drawing.get(pane) === token });
      if (drawing.get(pane) !== token) return;
      const kept = _in.staleAt ? 'bills' : notesAre.staleAt ? 'credit notes' : '';
      if (kept) {
        const line = document.createElement('div');
        line.className = 'rp-offline';
        line.textContent = `Offline — showing ${kept} as of ${Shelf.when(_in.staleAt || notesAre.staleAt)}. Reload when the line is back.`;
        pane.prepend(line);
      }
      if (scroll) {
        pane.scrollTop = scroll.pane;
        const wrap = pane.querySelector('.rp-scroll');
        if (wrap) wrap.scrollTop = scroll.wrap;
        const t = tables.get(pane);
        if (t) paint(t);   // the rows at the kept place, before the page is painted
      }
    } catch (e) {
      if (drawing.get(pane) !== token) return;
      pane.textContent = 'Could not read the bills — ' + text(e && e.message);
    }
  }

  // Figures that land behind the report on the screen redraw it, never under the user's hands.
  function quietRedraw() {
    const { pane, route } = current;
    if (route === 'r-hist') return;   // read from the server, not from the bills
    if (!pane || !pane.isConnected || pane.hidden || pane.closest('[hidden]') || pane.dataset.route !== route) return;
    if (pane.querySelector('[data-back]')) return;
    const find = pane.querySelector('[data-find]');
    if (find && find.value) return;
    const W = NEAR.Walk();
    if (document.querySelector('.modal-back, .wallmodal') || (W && W.busy && W.busy(pane))) return;
    draw(pane, route, { quiet: true });
  }

  // The bills came fresh from the server: no report says it is offline any longer.
  function backOnline() {
    for (const line of document.querySelectorAll('.rp-offline')) line.remove();
  }

  Object.assign(_in, {
    backOnline, draw, quietRedraw,
  });
  Object.assign(Reports, {
    draw,
  });
})();
