// F11 and F12: the shop's own switches and printing, read from the settings
// the ordinary look keeps and written back only where they moved, so both
// looks and every computer follow one set; and this computer's invoice design.
(() => {
  const { App, Modal, F, Pick, el } = TP;
  const KEY_DESIGN = 'ph_tp_design';
  const text = (v) => String(v == null ? '' : v).trim();
  const ready = () => typeof Settings !== 'undefined' && Settings.FIELDS;

  function design() {
    try { return localStorage.getItem(KEY_DESIGN) === 'shop' ? 'shop' : 'tally'; } catch { return 'tally'; }
  }
  function setDesign(d) {
    try { localStorage.setItem(KEY_DESIGN, d === 'shop' ? 'shop' : 'tally'); } catch { /* the design stays as it was */ }
  }

  const optionsOf = (field) => (field.options || []).map((o) => (o && typeof o === 'object'
    ? { id: String(o.value), label: text(o.caption || o.label) || String(o.value) }
    : { id: String(o), label: String(o) }));

  // One line of the form from a setting's definition; null when it has no box here.
  // `own` stands for a line that is no setting (the design, the look).
  function lineOf(key, note, own) {
    const field = own || Settings.FIELDS[key];
    if (!field) return null;
    const now = own ? own.value : Settings.get(key);
    const attrs = { id: 'tps-' + key };
    if (field.type === 'check') {
      const box = F.yesno(!!now, attrs);
      return { key, label: field.label, note, box, read: () => box.yes() };
    }
    if (field.type === 'select' || field.type === 'cards') {
      const items = optionsOf(field);
      // A stored value the list does not know is shown as itself and kept unless another is picked.
      const held = text(now);
      if (held && !items.some((i) => i.id === held)) items.unshift({ id: held, label: held });
      const box = F.text('', attrs);
      const pick = Pick.bind(box, { title: field.label, items: () => items, value: held || (items[0] && items[0].id) });
      return { key, label: field.label, note, box, read: () => pick.get() };
    }
    if (field.type === 'number') {
      const box = F.qty(now, attrs);
      return { key, label: field.label, note, box, read: () => { const n = TP.num(box.value); return Number.isFinite(n) ? n : 0; } };
    }
    return null;
  }

  // The two-column form of switches; accept(record) may throw to keep the screen.
  function yesNoScreen(title, sections, note, accept) {
    let lines = [];
    const values = () => Object.fromEntries(lines.map((l) => [l.key, l.read()]));
    async function accepted() {
      try {
        await accept(values());
      } catch (e) {
        await Modal.alert((e && e.message) || 'Could not save');
        return;
      }
      App.msg(title + ' saved');
      await App.back(true);
    }
    return App.push({
      title, cls: 'tp-form-screen',
      mount(host) {
        const made = sections.map((s) => ({ head: s.head, lines: s.items().filter(Boolean) }));
        lines = made.flatMap((s) => s.lines);
        const half = Math.ceil(made.length / 2);
        const column = (list) => el('div', { class: 'tp-fcol' }, ...list.filter((s) => s.lines.length)
          .map((s) => [F.section(s.head), ...s.lines.map((l) => F.row(l.label, l.box, l.note))]));
        host.append(el('div', { class: 'tp-fcols' }, column(made.slice(0, half)), column(made.slice(half))),
          el('div', { class: 'tp-fnote tp-formnote', text: note }));
      },
      focus: () => { if (lines[0]) lines[0].box.focus(); },
      onEnd: async () => { if (await Modal.confirm('Accept?')) accepted(); },
      buttons: () => [{ key: 'Ctrl+A', label: 'Accept', side: 'bottom', fn: accepted },
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back(true) }],
    });
  }

  // Only what moved is written, in the form's order.
  function writeBack(record) {
    for (const [key, value] of Object.entries(record)) {
      const field = Settings.FIELDS[key];
      if (!field) continue;
      const now = Settings.get(key);
      const same = field.type === 'check' ? !!now === !!value : text(now) === text(value);
      if (!same) Settings.set(key, value);
    }
  }

  const unavailable = () => Modal.alert('Settings are not available.');

  function features() {
    if (!ready()) return unavailable();
    const l = (key, note) => lineOf(key, note);
    return yesNoScreen('Company Features', [
      { head: 'Trade', items: () => [l('bizType'), l('creditDays', 'days a firm\'s bill is due in')] },
      { head: 'Tax', items: () => [l('gstEnabled'), l('priceIncludesTax'), l('interState')] },
      { head: 'Batches & Expiry', items: () => [l('blockExpired'), l('expiryMonths'), l('minInwardMonths'), l('rxWarn')] },
      { head: 'Billing', items: () => ['cashDefault', 'roundOff', 'billDiscount', 'billDiscPct', 'billFree', 'loyaltyOn',
        'showCost', 'confirmClear'].map((k) => l(k)) },
    ], 'The same switches as Settings in the Nurvo look — the counter, the reports and the phone follow them.', writeBack);
  }

  const DESIGNS = { type: 'select', label: 'Invoice design in this look',
    options: [{ value: 'tally', caption: 'Keyboard look — TAX INVOICE' }, { value: 'shop', caption: 'The pharmacy\'s own template' }] };
  const LOOKS = { type: 'select', label: 'Look',
    options: [{ value: 'tally', caption: 'Keyboard accounting' }, { value: 'nurvo', caption: 'Nurvo (the old look)' }] };

  function configure() {
    if (!ready()) return unavailable();
    const l = (key, note) => lineOf(key, note);
    const hasSheet = typeof Receipt !== 'undefined' && !!Receipt.tally;
    return yesNoScreen('Configuration', [
      { head: 'Printing', items: () => [hasSheet ? lineOf('design', 'A4 and A5; a roll prints the slip', { ...DESIGNS, value: design() }) : null,
        l('invTemplate', 'the pharmacy\'s own design'), l('paper'), l('invCopies'), l('autoPrint')] },
      { head: 'This computer', items: () => [lineOf('look', 'Ctrl+Alt+T switches from anywhere', { ...LOOKS, value: 'tally' })] },
      { head: 'On the bill', items: () => ['printBatch', 'printMrp', 'printRate', 'printHsn', 'printDoctor', 'printPatient'].map((k) => l(k)) },
    ], 'Printing is the pharmacy\'s (every computer); the look and the design are this computer\'s.', (record) => {
      const { design: d, look, ...rest } = record;
      if (d !== undefined) setDesign(d);
      writeBack(rest);
      if (look === 'nurvo') setTimeout(() => Theme.set('nurvo'), 0);
    });
  }

  TP.Settings = { features, configure, design, setDesign, KEY_DESIGN, yesNoScreen, writeBack };
})();
