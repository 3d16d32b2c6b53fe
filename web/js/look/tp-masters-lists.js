// Stock groups and units (a medicine's category and its pack, with short lists
// kept for the shop), the list screen, and the five Chart of Accounts lists.
(() => {
  const { App, Modal, F, Grid, el } = TP;
  const M = TP.Masters;
  const text = (v) => String(v == null ? '' : v).trim();
  const lower = (v) => text(v).toLowerCase();
  const idOf = (p) => (p ? (p._id != null ? p._id : p.id) : null);
  const words = (e, fallback) => text(e && e.message) || fallback;
  const byLocale = (a, b) => String(a).localeCompare(String(b));
  const plural = (n, one, many) => (n ? n + ' ' + (n === 1 ? one : many) : '');

  // ---- Stock Group and Unit forms -------------------------------------------
  // The promise gives the saved name, or null when the form was quit.
  function nameForm({ title, label, shown, note, value, need, save }) {
    return new Promise((resolve) => {
      let saved = null;
      M.formScreen({
        title,
        build(host, b) {
          b.name = F.text(value, { id: 'tpn-name' });
          host.append(F.row(label, b.name), F.shown(shown[0], shown[1]), el('div', { class: 'tp-fnote tp-formnote', text: note }));
        },
        async accept(b) {
          const name = text(b.name.value);
          if (!name) {
            await Modal.alert(need);
            b.name.focus();
            return null;
          }
          // The form may take a name already there instead of the one typed.
          saved = (await save(name)) || name;
          return saved;
        },
        closed: () => resolve(saved),
      });
    });
  }

  function stockGroupForm(existing, o = {}) {
    const altering = !!text(existing);
    return nameForm({
      title: altering ? 'Stock Group Alteration' : 'Stock Group Creation', label: 'Name', shown: ['Under', 'Primary'],
      value: altering ? existing : (o.name || ''), need: 'A stock group needs a name.',
      note: altering ? 'A new name here renames the group on every medicine in it.' : 'Medicines are put Under it on Stock Item Creation.',
      async save(typed) {
        // A group differing only in case is the one already there.
        const there = (await M.allStockGroups()).find((n) => lower(n) === lower(typed) && n !== existing);
        const name = there || typed;
        if (there && !altering) {
          App.msg(there + ' is already a stock group — that one is taken');
          return there;
        }
        if (altering && name !== existing) {
          const mark = API.signInNow ? API.signInNow() : undefined;
          // From the service itself: a kept copy would leave medicines added since in the old group.
          let meds;
          try {
            meds = await API.medicines({ signIn: mark });
          } catch (e) {
            throw new Error('The medicines could not be read, so ' + existing + ' was not renamed — ' + words(e, 'check the connection') + '. Try again when the line is up.');
          }
          try {
            for (const p of meds.filter((m) => text(m && m.category) === existing)) {
              await API.request('/products/' + encodeURIComponent(idOf(p)), { method: 'PUT', body: { category: name }, signIn: mark });
            }
          } finally {
            if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
          }
        }
        await M.addNamed(M.GROUPS_KEY, name, 'stock groups');
        App.msg(name + (altering ? ' altered' : ' created'));
        return name;
      },
    });
  }

  function unitForm(existing, o = {}) {
    const altering = !!text(existing);
    return nameForm({
      title: altering ? 'Unit Alteration' : 'Unit Creation', label: 'Symbol', shown: ['Type', 'Simple'],
      value: altering ? existing : (o.name || ''), need: 'A unit needs a symbol.',
      note: 'Strip, Bottle, Tube … A medicine sells and is bought by its pack; a strip that is cut sells by its loose unit (Stock Item → Conversion).',
      async save(name) {
        await M.addNamed(M.UNITS_KEY, name, 'units');
        App.msg(name + ' saved');
      },
    });
  }

  // ---- The list screen -----------------------------------------------------
  // def: {title, heading, right, panes() → [{columns, rows}], create(), empty}.
  // A row: {cells, level, nosel, drill, remove}.
  // A long list is drawn a part at a time: laying out a whole shelf at once
  // takes seconds, and the bar reaches the next part as it moves down.
  const PART = 300;

  function listScreen(def) {
    let filter = '';
    let upTo = PART;
    let more = false;
    let grid = null;
    let place = { pane: 0, idx: 0 };
    let panes = null;
    let failed = null;
    let run = 0;
    const scr = { title: def.title, cls: 'tp-list-screen' };

    const keep = (rows) => {
      if (!filter) return rows;
      const q = filter.toLowerCase();
      const hit = (r) => (r.cells || []).map((c) => String(c ?? '')).join(' ').toLowerCase().includes(q);
      // A heading stays only while a line under it is kept.
      const out = [];
      let head = null;
      for (const r of rows) {
        if (r.head) { head = r; continue; }
        if (!hit(r)) continue;
        if (head && r.level) { out.push(head); head = null; }
        out.push(r);
      }
      return out;
    };

    function draw() {
      const host = scr.root;
      host.textContent = '';
      const body = el('div', { class: 'tp-lbody' });
      host.append(el('div', { class: 'tp-lhead2' },
        el('div', {}, el('div', { class: 'tp-ltitle', text: def.heading || def.title }),
          el('div', { class: 'tp-lcompany', text: App.companyName ? App.companyName() || '' : '' })),
        def.right ? el('div', { class: 'tp-lwords', text: def.right }) : null), body);
      if (failed) { body.append(el('div', { class: 'tp-lerr', text: failed })); return; }
      if (!panes) { body.append(el('div', { class: 'tp-lreading', text: 'Reading…' })); return; }
      const shown = panes.map((p) => ({ ...p, rows: keep(p.rows || []) }));
      if (!shown[0] || !shown[0].rows.length) {
        shown[0] = { ...(shown[0] || {}), rows: [{ cells: [def.empty || 'Nothing here yet.'], nosel: true }] };
      }
      const rows = shown[0].rows;
      more = rows.length > upTo;
      if (more) {
        shown[0] = { ...shown[0], rows: [...rows.slice(0, upTo),
          { cells: [(rows.length - upTo) + ' more lines — ↓ goes on, Ctrl+F narrows'], nosel: true, cls: 'tp-lmore' }] };
      }
      grid = Grid(body, place);
      grid.render(shown);
    }

    // The bar at the last line drawn, moving on: the next part is drawn first.
    function onward(k) {
      if (!more || !['ArrowDown', 'PageDown', 'End'].includes(k)) return;
      const drawn = grid.panes[0].rows;
      let last = drawn.length - 1;
      while (last > 0 && drawn[last].nosel) last--;
      if (k === 'End' || place.idx >= last - (k === 'PageDown' ? 15 : 0)) {
        upTo = k === 'End' ? Infinity : upTo + PART;
        draw();
      }
    }

    async function read() {
      const mine = ++run;
      upTo = PART;
      panes = null;
      failed = null;
      if (scr.root) draw();
      try {
        const got = await def.panes();
        if (mine !== run) return;
        panes = got;
      } catch (e) {
        if (mine !== run) return;
        failed = words(e, 'Could not read it');
      }
      if (scr.root && scr.root.isConnected) draw();
    }

    async function askFilter() {
      const got = await Modal.form('Filter', [{ name: 'q', label: 'Names containing', value: filter }], { hint: 'Enter to apply · empty shows all' });
      if (!got) return;
      filter = text(got.q);
      upTo = PART;
      if (panes) draw();
      App.chrome();
    }

    async function remove() {
      const r = grid && grid.current();
      if (!r || !r.remove) { App.msg('Go to a line that can be deleted', 'err'); return; }
      if (!(await Modal.confirm('Delete ' + text(r.cells[0]) + '?', { danger: true }))) return;
      try {
        await r.remove();
      } catch (e) {
        await Modal.alert(words(e, 'Could not delete it'));
        return;
      }
      App.msg('Deleted');
      read();
    }

    Object.assign(scr, {
      mount: () => { draw(); read(); },
      focus: () => scr.root.focus(),
      resume: () => read(),
      key: (e, k) => {
        if (!grid) return false;
        if (place.pane === 0) onward(k);
        return grid.key(e, k);
      },
      buttons: () => [
        { key: 'Ctrl+F', label: filter ? 'Filter: ' + filter : 'Filter', fn: askFilter },
        { key: 'Alt+D', label: 'Delete', fn: remove },
        { key: 'Alt+C', label: 'Create', side: 'bottom', fn: () => def.create && def.create() },
        { key: 'Enter', label: 'Alter', side: 'bottom', fn: () => { const r = grid && grid.current(); if (r && r.drill) r.drill(); } },
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() },
      ],
      setFilter: (q) => { filter = text(q); upTo = PART; if (panes) draw(); },
    });
    return App.push(scr);
  }

  // ---- The Chart of Accounts lists --------------------------------------------
  const R = 'tp-r';
  const head = (cells) => ({ cells, nosel: true, head: true, cls: 'tp-b' });

  async function ledgersPanes() {
    const list = await TP.Data.ledgers({ fresh: true });
    const rows = [];
    for (const g of TP.Data.GROUPS) {
      const mine = list.filter((l) => l.group === g.name).sort((a, b) => byLocale(a.name, b.name));
      if (!mine.length) continue;
      rows.push(head([g.name, g.under ? 'Under ' + g.under : 'Primary', String(mine.length)]));
      for (const l of mine) {
        const party = l.kind === 'customer' || l.kind === 'vendor';
        const own = !party && !!(l.rec && l.rec.system) && !l.key.startsWith('acct:');
        const details = party ? [text(l.rec && l.rec.phone), l.kind === 'customer' && !(l.rec && l.rec.onFile) ? 'on bills only' : ''].filter(Boolean).join(' · ')
          : own ? 'Nurvo' : '';
        rows.push({
          cells: [l.name, details, ''], level: 1,
          drill: () => M.ledgerForm(l),
          remove: own ? null : () => M.deleteLedger(l),
        });
      }
    }
    return [{ columns: [{ h: 'Particulars' }, { h: 'Details' }, { h: 'Ledgers', cls: R }], rows }];
  }

  function groupsPanes() {
    const rows = [];
    const shownIn = (g) => (g.account === 'trading' ? 'Trading' : g.nature === 'income' || g.nature === 'expense' ? 'Profit & Loss' : 'Balance Sheet');
    for (const g of TP.Data.GROUPS.filter((x) => !x.under)) {
      rows.push({ cells: [g.name, g.nature, shownIn(g)], cls: 'tp-b', drill: () => groupSummary(g.name) });
      for (const s of TP.Data.GROUPS.filter((x) => x.under && TP.Data.primaryOf(x.name) === g.name)) {
        rows.push({ cells: [s.name, s.nature, ''], level: 1, drill: () => groupSummary(s.name) });
      }
    }
    return [{ columns: [{ h: 'Group' }, { h: 'Nature' }, { h: 'Shown in' }], rows }];
  }
  function groupSummary(group) {
    const Rp = TP.Reports;
    if (Rp && typeof Rp.groupSummary === 'function') return Rp.groupSummary(group);
    return TP.Main.comingNext('Group Summary');
  }

  async function itemsPanes() {
    const meds = (await TP.Data.items({ fresh: true })).filter((p) => p && text(p.name));
    const byCat = new Map();
    for (const p of meds) {
      const c = text(p.category) || 'General';
      if (!byCat.has(c)) byCat.set(c, []);
      byCat.get(c).push(p);
    }
    const rows = [];
    for (const c of [...byCat.keys()].sort(byLocale)) {
      rows.push(head([c, '', '', '']));
      for (const p of byCat.get(c).sort((a, b) => byLocale(a.name, b.name))) {
        const x = p.extra && typeof p.extra === 'object' ? p.extra : {};
        const sch = text(x.schedule);
        rows.push({
          cells: [text(p.name), [text(p.brand), sch ? 'Sch ' + sch : ''].filter(Boolean).join(' · '), text(p.unit), TP.Data.stockWords(p)],
          level: 1, drill: () => M.itemForm(p),
          remove: async () => {
            await API.request('/products/' + encodeURIComponent(idOf(p)), { method: 'DELETE' });
            TP.Data.forget('items');
            if (TP.Main && TP.Main.shelfMoved) TP.Main.shelfMoved();
          },
        });
      }
    }
    return [{ columns: [{ h: 'Particulars' }, { h: 'Company' }, { h: 'Unit' }, { h: 'Stock', cls: R }], rows }];
  }

  async function countedPanes(names, field, open, cols) {
    const [list, meds] = await Promise.all([names(), TP.Data.items().catch(() => [])]);
    const count = new Map();
    for (const p of meds || []) { const k = lower(p && p[field]); count.set(k, (count.get(k) || 0) + 1); }
    const rows = list.map((n) => ({ cells: [n, plural(count.get(lower(n)) || 0, 'medicine', 'medicines')], drill: () => open(n) }));
    return [{ columns: [{ h: cols }, { h: 'Medicines', cls: R }], rows }];
  }

  const CHARTS = {
    ledgers: { heading: 'List of Ledgers', right: 'Grouped by the chart\'s groups', panes: ledgersPanes, create: () => M.ledgerForm(null) },
    groups: { heading: 'List of Groups', panes: async () => groupsPanes(), create: () => M.ledgerForm(null) },
    items: { heading: 'List of Stock Items', panes: itemsPanes, create: () => M.itemForm(null) },
    sgroups: { heading: 'List of Stock Groups', panes: () => countedPanes(M.allStockGroups, 'category', (n) => stockGroupForm(n), 'Stock group'),
      create: () => stockGroupForm(null) },
    units: { heading: 'List of Units', panes: () => countedPanes(M.allUnits, 'unit', (n) => unitForm(n), 'Unit'), create: () => unitForm(null) },
  };
  const chartOf = (id) => listScreen({ title: 'Chart of Accounts', ...CHARTS[id] });

  Object.assign(M, { stockGroupForm, unitForm, listScreen, chartOf, CHARTS });
})();
