// The keyboard look's reports: one frame, made from a report's definition,
// reads its figures, draws them in the grid and gives every report the same
// keys (period, filter, detail, export, print, open, back). The reports
// themselves hang on TP.Reports from the part files.
(() => {
  const { App, Grid, Modal, el } = TP;

  // ---- Figures every report writes ----------------------------------------
  const NIL = 0.004;
  const neg = (a) => (Math.abs(Number(a) || 0) <= NIL ? '' : TP.money(a));
  const dr = (a) => ((Number(a) || 0) > NIL ? TP.money(a) : '');
  const cr = (a) => ((Number(a) || 0) < -NIL ? TP.money(-a) : '');

  const EXCEL = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  const NEWER_SERVER = 'This report needs a newer server than the one answering. The Sales, Purchase and note registers '
    + '(Display More Reports → Account Books) work meanwhile.';

  const slug = (heading) => String(heading || '').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'report';
  const cellText = (c) => (c instanceof Node ? c.textContent : c === null || c === undefined ? '' : String(c));
  const companyName = () => (App.companyName ? App.companyName() || '' : '');

  // What a failed read says in the status line.
  function failWords(e) {
    if (e && e.offline) return 'No connection — this report needs the server.';
    const message = String((e && e.message) || '');
    if ((e && e.status === 404) || /not found|cannot get/i.test(message)) return NEWER_SERVER;
    return message || 'Could not read it';
  }

  const greyRow = (text, span) => ({ cells: [text], cls: 'tp-muted', nosel: true, span });

  function report(def) {
    const state = {
      detailed: !!def.detailedStart,
      period: { ...(def.period || TP.Period.get()) },
      data: null,
      grid: { pane: 0, idx: 0 },
      filter: '',
      ...(def.state || {}),
    };
    const dated = def.dated;
    const oneDay = dated === 'date';
    const scr = { title: def.title, cls: 'tp-report-screen', def, state, servedAt: 0, timer: null, loaded: false };
    let grid = null;
    let off = null;
    let reads = 0;
    const h = {};

    const heading = () => (typeof def.heading === 'function' ? def.heading(state) : def.heading) || def.title;
    const periodLine = () => (def.when ? def.when(state) : TP.dlong(state.period.from) + ' to ' + TP.dlong(state.period.to));

    scr.mount = (host) => {
      h.heading = el('div', { class: 'tp-rh-title' });
      h.sub = el('div', { class: 'tp-rh-sub' });
      h.when = el('div', { class: 'tp-rh-when' });
      h.cache = el('div', { class: 'tp-rh-cache', hidden: true });
      h.status = el('div', { class: 'tp-rstatus', text: 'Reading…' });
      h.grid = el('div', { class: 'tp-rgrid' });
      h.note = el('div', { class: 'tp-rnote', hidden: true });
      host.append(el('div', { class: 'tp-rhead-line' },
        el('div', { class: 'tp-rh-left' }, h.heading, h.sub), el('div', { class: 'tp-rh-right' }, h.when, h.cache)),
      h.status, h.grid, h.note);
      grid = Grid(h.grid, state.grid);
      off = TP.Data.onFresh(fresh);
      // The shared bill cache answers its kept copy first and tells when the server's bills land.
      window.addEventListener('ph-bills', billsLanded);
      scr.load();
    };

    // A fresher answer landed behind a kept copy: read again quietly, once for a burst.
    function fresh(name, info) {
      if (!scr.root || !scr.root.isConnected) { scr.closed(); return; }
      if (info && info.failed) { scr.cacheNote(); return; }
      if (App.top() !== scr) return;
      clearTimeout(scr.timer);
      scr.timer = setTimeout(() => scr.load(true), 150);
    }

    function billsLanded() { fresh('bills', { changed: true }); }

    scr.load = async (quiet) => {
      scr.heads();
      const mine = ++reads;
      if (!(quiet && scr.loaded)) { h.status.textContent = 'Reading…'; h.status.className = 'tp-rstatus'; h.status.hidden = false; }
      try {
        TP.Data.mark();
        const data = await def.load(state, scr, !!quiet);
        if (mine !== reads) return;
        state.data = data;
        scr.loaded = true;
        scr.servedAt = TP.Data.served();
        scr.draw();
        scr.cacheNote();
      } catch (e) {
        if (mine !== reads) return;
        h.status.textContent = failWords(e);
        h.status.className = 'tp-rstatus tp-rfail';
        h.status.hidden = false;
      }
    };

    scr.shown = () => {
      const panes = (def.panes(state.data, state, scr) || []).filter(Boolean);
      const q = state.filter.trim().toLowerCase();
      if (!q) return panes;
      return panes.map((pane) => {
        const rows = (pane.rows || []).filter((r) => !/\btp-total\b/.test(r.cls || '')
          && (r.cells || []).map(cellText).join(' ').toLowerCase().includes(q));
        return {
          ...pane,
          rows: rows.length ? rows : [greyRow('No line has "' + state.filter.trim() + '" — Ctrl+F to change the filter', (pane.columns || []).length || 1)],
        };
      });
    };

    scr.draw = () => {
      if (!scr.loaded) return;
      const panes = scr.shown().map((pane) => ((pane.rows || []).length ? pane
        : { ...pane, rows: [greyRow(def.empty || 'Nothing in this period.', (pane.columns || []).length || 1)] }));
      grid.render(panes);
      h.status.hidden = true;
      const note = def.note ? def.note(state.data, state) : '';
      h.note.textContent = note || '';
      h.note.hidden = !note;
      scr.heads();
    };

    scr.heads = () => {
      if (!h.heading) return;
      h.heading.textContent = heading();
      const filter = state.filter.trim();
      h.sub.textContent = (def.sub ? def.sub(state) : companyName()) + (filter ? '  ·  Filter: "' + filter + '"' : '');
      h.when.textContent = periodLine();
    };

    scr.cacheNote = () => {
      if (!h.cache) return;
      if (!scr.servedAt) { h.cache.hidden = true; return; }
      const when = typeof Shelf !== 'undefined' && Shelf.when ? Shelf.when(scr.servedAt) : '';
      const down = !!TP.Data.offline();
      h.cache.textContent = down ? 'Offline — saved copy of ' + when : 'Saved copy of ' + when + ' · updating…';
      h.cache.className = 'tp-rh-cache' + (down ? ' tp-rh-down' : '');
      h.cache.hidden = false;
    };

    scr.resume = () => scr.load();
    scr.refresh = () => {
      if (!(def.keepPeriod || oneDay)) state.period = { ...TP.Period.get() };
      return scr.load();
    };
    scr.focus = () => scr.root.focus();

    scr.key = (e, k) => {
      if (def.key && def.key(e, k, state, scr) === true) return true;
      if (k === 'Alt+F1' && def.detail) { toggle(); return true; }
      return grid ? grid.key(e, k) : false;
    };

    function toggle() {
      state.detailed = !state.detailed;
      scr.draw();
      App.chrome();
    }

    async function askPeriod() {
      const got = await Modal.form('Change Period', [
        { name: 'from', label: 'From', type: 'date', value: state.period.from },
        { name: 'to', label: 'To', type: 'date', value: state.period.to },
      ]);
      if (!got) return;
      if (got.from > got.to) { await Modal.alert('The period ends before it starts.', 'Error'); return; }
      state.period = { from: got.from, to: got.to };
      if (!def.keepPeriod && !oneDay) TP.Period.set(got.from, got.to);
      await scr.load();
    }

    async function askDate() {
      const got = await Modal.form('Change Date', [{ name: 'date', label: 'Date', type: 'date', value: state.period.to }]);
      if (!got || !got.date) return;
      state.period = { from: got.date, to: got.date };
      await scr.load();
    }

    async function askFilter() {
      const got = await Modal.form('Filter', [{ name: 'q', label: 'Lines containing', value: state.filter }],
        { hint: 'A name, a number, anything on the line · Enter to apply · empty shows all' });
      if (!got) return;
      state.filter = String(got.q || '').trim();
      state.grid.pane = 0;
      state.grid.idx = 0;
      scr.draw();
      App.chrome();
    }

    scr.buttons = () => {
      const filter = state.filter.trim();
      const list = [];
      if (dated !== false) list.push({ key: 'F2', label: oneDay ? 'Date' : 'Period', fn: oneDay ? askDate : askPeriod });
      if (oneDay) list.push({ key: 'Alt+F2', label: 'Period', fn: askPeriod });
      list.push({ key: 'Ctrl+F', label: filter ? 'Filter: ' + filter : 'Filter', active: !!filter, fn: askFilter });
      if (def.buttons) list.push(...(def.buttons(state, scr) || []));
      if (def.detail) list.push({ gap: true }, { key: 'Alt+F1', label: state.detailed ? 'Condensed' : 'Detailed', fn: toggle });
      list.push(
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() },
        { key: 'Enter', label: 'Open', side: 'bottom', fn: () => { const r = grid && grid.current(); if (r && r.drill) r.drill(); } },
        { key: 'Alt+E', label: 'Export', side: 'bottom', fn: () => scr.exportCsv() },
        { key: 'Alt+P', label: 'Print', side: 'bottom', fn: () => scr.print() });
      return list;
    };

    scr.table = () => {
      if (def.export) return def.export(state.data, state);
      const panes = scr.shown();
      const columns = ((panes[0] && panes[0].columns) || []).map((c) => ({ label: c.h, num: /\btp-r\b/.test(c.cls || '') }));
      const rows = panes.flatMap((p) => (p.rows || []).map((r) => (r.cells || []).map(cellText)));
      return { columns, rows };
    };

    scr.exportCsv = async () => {
      if (!scr.loaded || typeof Export === 'undefined' || !Export.xlsx) return;
      try {
        const title = (heading() + ' ' + periodLine()).trim();
        const bytes = await Export.xlsx(scr.table(), companyName() + ' — ' + title);
        await Export.download(bytes, slug(heading()) + '.xlsx', EXCEL);
        App.msg('Exported to Excel');
      } catch (e) {
        await Modal.alert((e && e.message) || 'Could not export');
      }
    };

    scr.print = async () => {
      if (!scr.loaded || typeof Export === 'undefined' || !Export.pdf) return;
      try {
        const bytes = await Export.pdf(scr.table(), companyName() + ' — ' + heading(), periodLine());
        await Export.download(bytes, slug(heading()) + '.pdf', 'application/pdf');
        App.msg('Saved as PDF — print it from there');
      } catch (e) {
        await Modal.alert((e && e.message) || 'Could not print');
      }
    };

    scr.closed = () => {
      window.removeEventListener('ph-bills', billsLanded);
      if (off) off();
      off = null;
      clearTimeout(scr.timer);
      reads += 1;
    };

    return App.push(scr);
  }

  function openVoucher(row) {
    if (TP.Vouchers && typeof TP.Vouchers.display === 'function') return TP.Vouchers.display(row);
    return Modal.alert('Voucher display opens in the next update.', 'Coming next');
  }

  TP.Reports = { report, openVoucher, neg, dr, cr, slug, failWords };
})();
