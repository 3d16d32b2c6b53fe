// The masters of the keyboard look: Create, Alter and Chart of Accounts, the
// two pickers the vouchers and reports use, and the one form screen every
// master form stands in. Every master is a record the shop already keeps —
// a party card, a money account, a chart ledger, a medicine — so each form
// saves what the ordinary look saves.
(() => {
  const { App, Modal, el } = TP;
  const text = (v) => String(v == null ? '' : v).trim();
  const joined = (parts) => parts.map(text).filter(Boolean).join(' · ');
  const idOf = (p) => (p ? (p._id != null ? p._id : p.id) : null);
  const words = (e, fallback) => text(e && e.message) || fallback;

  const M = TP.Masters = TP.Masters || {};

  // ---- The master types ---------------------------------------------------
  const ACC = 'Accounting Masters', INV = 'Inventory Masters';
  const TYPES = [
    { id: 'ledger', label: 'Ledger', group: ACC },
    { id: 'group', label: 'Group', group: ACC },
    { id: 'item', label: 'Stock Item (medicine)', group: INV },
    { id: 'sgroup', label: 'Stock Group (category)', group: INV },
    { id: 'unit', label: 'Unit (pack)', group: INV },
    { id: 'company', label: 'Company (GST, D.L. & address)', group: 'Statutory Details' },
  ];
  const CHART_LISTS = [
    { id: 'ledgers', label: 'Ledgers', group: ACC },
    { id: 'groups', label: 'Groups', group: ACC },
    { id: 'items', label: 'Stock Items (medicines)', group: INV },
    { id: 'sgroups', label: 'Stock Groups', group: INV },
    { id: 'units', label: 'Units', group: INV },
  ];
  const GROUPS_WORDS = 'Nurvo keeps the accounting groups as they come — Sundry Debtors, Bank Accounts, Indirect Expenses and the rest. Create a Ledger Under the group you need.';

  const pickType = (title, list) => Modal.pick(title, list, { listTitle: 'List of Masters' });

  async function createList() {
    const t = await pickType('Master Creation', TYPES);
    if (!t) return null;
    if (t.id === 'ledger') return M.ledgerForm(null);
    if (t.id === 'item') return M.itemForm(null);
    if (t.id === 'sgroup') return M.stockGroupForm(null);
    if (t.id === 'unit') return M.unitForm(null);
    if (t.id === 'company') return TP.Main.companyForm();
    return Modal.alert(GROUPS_WORDS, 'Groups');
  }

  async function alterList() {
    const t = await pickType('Master Alteration', TYPES.filter((x) => x.id !== 'group'));
    if (!t) return null;
    if (t.id === 'company') return TP.Main.companyForm();
    if (t.id === 'ledger') {
      const l = await pickLedger('Select Ledger');
      return l ? M.ledgerForm(l) : null;
    }
    if (t.id === 'item') {
      const p = await pickItem('Select Stock Item');
      return p ? M.itemForm(p) : null;
    }
    const group = t.id === 'sgroup';
    const names = await (group ? M.allStockGroups() : M.allUnits());
    const got = await Modal.pick(group ? 'Select Stock Group' : 'Select Unit', names.map((n) => ({ id: n, label: n })),
      { listTitle: group ? 'List of Stock Groups' : 'List of Units' });
    if (!got) return null;
    return group ? M.stockGroupForm(got.id) : M.unitForm(got.id);
  }

  async function chartList() {
    const t = await pickType('Chart of Accounts', CHART_LISTS);
    return t ? M.chartOf(t.id) : null;
  }

  // ---- Pickers --------------------------------------------------------------
  const partyPhone = (l) => (l.kind === 'customer' || l.kind === 'vendor' ? text(l.rec && l.rec.phone) : '');

  async function pickLedger(title = 'Select Ledger', filter) {
    let list;
    try {
      list = await TP.Data.ledgers();
    } catch (e) {
      await Modal.alert(words(e, 'Could not read the ledgers'));
      return null;
    }
    if (typeof filter === 'function') list = list.filter(filter);
    const rows = list.map((l) => ({ id: l.id, label: l.name, right: l.group, sub: partyPhone(l), alias: partyPhone(l), ledger: l }));
    const got = await Modal.pick(title, rows, { listTitle: 'List of Ledger Accounts' });
    return got ? got.ledger : null;
  }

  const extraOf = (p) => (p && p.extra && typeof p.extra === 'object' ? p.extra : {});
  function itemRow(p) {
    const x = extraOf(p);
    const codes = [p.barcode, ...(Array.isArray(x.barcodes) ? x.barcodes : []), x.salt].map(text).filter(Boolean);
    return {
      id: String(idOf(p)), label: text(p.name), right: TP.Data.stockWords(p),
      sub: joined([p.brand, x.salt, p.category]), alias: codes.join(' '), med: p,
    };
  }

  async function pickItem(title = 'Select Stock Item') {
    let list;
    try {
      list = await TP.Data.items();
    } catch (e) {
      await Modal.alert(words(e, 'Could not read the medicines'));
      return null;
    }
    const rows = (list || []).filter((p) => p && text(p.name)).map(itemRow);
    const got = await Modal.pick(title, rows, { listTitle: 'List of Stock Items' });
    return got ? got.med : null;
  }

  // ---- The master form screen ----------------------------------------------
  // def: {title, build(host, boxes, scr), focus(boxes), accept(boxes) → saved
  // or nothing, after(saved), buttons(boxes), remove(boxes), removeWarning,
  // closed()}. The screen keeps dirty (typed since opened or saved) and saving.
  function formScreen(def) {
    const boxes = {};
    const scr = {
      title: def.title, cls: 'tp-master' + (def.cls ? ' ' + def.cls : ''), dirty: false, saving: false, boxes,
      mount(host) {
        const form = el('div', { class: 'tp-form' });
        host.append(form);
        host.addEventListener('input', () => { scr.dirty = true; });
        def.build(form, boxes, scr);
      },
      focus() {
        if (def.focus && def.focus(boxes) !== false && scr.root.contains(document.activeElement)) return;
        App.focusFirst(scr.root);
      },
      onEnd: async () => { if (await Modal.confirm('Accept?')) accept(); },
      canClose: async () => !scr.dirty || Modal.confirm('Quit?', { detail: 'What was typed here is not saved.' }),
      closed: () => { if (def.closed) def.closed(); },
      buttons() {
        const del = (side) => (def.remove ? { key: 'Alt+D', label: 'Delete', side, fn: remove } : null);
        return [...(def.buttons ? def.buttons(boxes) : []), del('right'),
          { key: 'Ctrl+A', label: 'Accept', side: 'bottom', fn: accept }, del('bottom'),
          { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back() }];
      },
    };

    async function accept() {
      const at = document.activeElement;
      if (at && scr.root.contains(at) && at._tpValid && !at._tpValid()) return;
      if (scr.saving) return;
      scr.saving = true;
      try {
        const saved = await def.accept(boxes, scr);
        if (!saved) return;
        scr.dirty = false;
        if (def.after) await def.after(saved);
        else if (App.top() === scr) await App.back(true);
      } catch (e) {
        await Modal.alert(words(e, 'Could not save'), 'Error');
      } finally {
        scr.saving = false;
      }
    }

    async function remove() {
      if (!(await Modal.confirm('Delete?', { danger: true, detail: def.removeWarning }))) return;
      try {
        await def.remove(boxes);
      } catch (e) {
        await Modal.alert(words(e, 'Could not delete it'));
        return;
      }
      scr.dirty = false;
      App.msg('Deleted');
      if (App.top() === scr) await App.back(true);
    }

    scr.accept = accept;
    return App.push(scr);
  }

  // ---- Named lists kept for the shop: stock groups and units ---------------
  // Each business has its own list. A write names the version it read, so an
  // add on another computer in between is read again, never written over; and
  // nothing is written after a failed read, which would wipe the list.
  const GROUPS_KEY = 'ph_tp_stock_groups', UNITS_KEY = 'ph_tp_units';
  const CATEGORIES = ['Medicine', 'Tablet', 'Syrup', 'Injection', 'Surgical', 'Cosmetic', 'Ayurvedic', 'Baby care', 'Health', 'General'];
  const shopKey = (key) => (typeof Companies !== 'undefined' && Companies.dataKey ? Companies.dataKey(key) : key);
  const listPath = (key) => '/appdata/' + encodeURIComponent(shopKey(key));

  async function readNamed(key, at = { path: listPath(key) }) {
    const a = await API.request(at.path, { signIn: at.mark });
    return { list: (Array.isArray(a && a.data) ? a.data : []).map(text).filter(Boolean), version: Number.isInteger(a && a.version) ? a.version : 0 };
  }
  const namedOrNone = (key) => readNamed(key).then((r) => r.list, () => []);

  async function addNamed(key, name, what) {
    const lower = name.toLowerCase();
    // One business and one sign-in from the read to the write: a change between drops the write.
    const at = { path: listPath(key), mark: API.signInNow ? API.signInNow() : undefined };
    for (let attempt = 0; ; attempt++) {
      let now;
      try {
        now = await readNamed(key, at);
      } catch (e) {
        throw new Error('The ' + what + ' kept for the shop could not be read, so nothing was added — ' + words(e, 'check the connection') + '. Try again when the line is up.');
      }
      if (now.list.some((n) => n.toLowerCase() === lower)) return false;
      try {
        await API.request(at.path, { method: 'PUT', body: { data: [...now.list, name], version: now.version }, noHold: true, noLock: true, signIn: at.mark });
        return true;
      } catch (e) {
        if (!(e && e.status === 409) || attempt >= 5) throw e;
      }
    }
  }

  const byLocale = (a, b) => a.localeCompare(b);
  const distinct = (names) => {
    const seen = new Set();
    return names.map(text).filter((n) => n && !seen.has(n) && seen.add(n));
  };
  async function allStockGroups() {
    const [used, named] = await Promise.all([TP.Data.stockGroups().catch(() => []), namedOrNone(GROUPS_KEY)]);
    return distinct([...used, ...named, ...CATEGORIES]).sort(byLocale);
  }
  async function allUnits() {
    const [used, named] = await Promise.all([TP.Data.units().catch(() => TP.Data.PACKS), namedOrNone(UNITS_KEY)]);
    return distinct([...used, ...named]);
  }

  Object.assign(M, { GROUPS_KEY, UNITS_KEY, CATEGORIES, readNamed, addNamed, allStockGroups, allUnits });

  Object.assign(M, { TYPES, createList, alterList, chartList, pickLedger, pickItem, itemRow, formScreen });
})();
