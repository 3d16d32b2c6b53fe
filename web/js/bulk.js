// Many medicines at once. On the Medicines list: tick boxes, the bar and the
// "Bulk actions" menu, each action done one medicine at a time (four hundred
// writes at once would overload the server, and the progress shown must be
// true), saying exactly what happened.
const Bulk = (() => {
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const trim = (v) => text(v).trim();
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const toast = (msg, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(msg, bad); };
  const wordsOf = (e) => trim(e && e.message) || 'Could not save it';

  // ---- Actions on the Medicines list

  const MOST_FAILURES = 5;
  const NAMED_ON_DELETE = 8;
  const medWord = (n) => n + (n === 1 ? ' medicine' : ' medicines');
  const idOf = (m) => text(m && (m._id !== undefined && m._id !== null && m._id !== '' ? m._id : m.id));

  const list = { medicines: [], onReload: null, onRepaint: null };
  const picked = new Set();
  let menuOpen = false;
  let closeMenuOnClick = null;

  function setup(o) {
    const opts = o || {};
    list.medicines = Array.isArray(opts.medicines) ? opts.medicines : [];
    list.onReload = opts.onReload || null;
    list.onRepaint = opts.onRepaint || null;
  }
  const repaint = () => { if (typeof list.onRepaint === 'function') list.onRepaint(); };
  const reload = () => { if (typeof list.onReload === 'function') return list.onReload(); return undefined; };

  const selected = () => list.medicines.filter((m) => picked.has(idOf(m)));
  const count = () => picked.size;
  function clear() { picked.clear(); }

  function cell(id) {
    const on = picked.has(text(id));
    return `<td class="ls-tick"><label class="bk-tick"><input type="checkbox" data-bulk="${esc(id)}"${on ? ' checked' : ''} aria-label="Tick"></label></td>`;
  }

  function wire(container, shown) {
    if (!container) return;
    const rows = Array.isArray(shown) ? shown : [];
    container.querySelectorAll('[data-bulk]').forEach((box) => box.addEventListener('change', () => {
      if (box.checked) picked.add(box.dataset.bulk); else picked.delete(box.dataset.bulk);
      repaint();
    }));
    const table = container.closest ? container.closest('table') : null;
    const head = table ? table.querySelector('th.ls-tick') : null;
    if (!head) return;
    const ids = rows.map(idOf);
    const on = ids.filter((id) => picked.has(id)).length;
    head.innerHTML = '<label class="bk-tick"><input type="checkbox" data-bulkall aria-label="Tick every row shown"></label>';
    const all = head.querySelector('[data-bulkall]');
    all.checked = ids.length > 0 && on === ids.length;
    all.indeterminate = on > 0 && on < ids.length;
    all.addEventListener('change', () => {
      for (const id of ids) { if (all.checked) picked.add(id); else picked.delete(id); }
      repaint();
    });
  }

  function bar(host) {
    if (!host) return;
    if (!picked.size) { host.hidden = true; host.replaceChildren(); return; }
    const I = typeof Icons !== 'undefined' && Icons ? Icons : {};
    host.hidden = false;
    host.innerHTML = `<b>${picked.size} selected</b> <button type="button" data-act="rack">Change rack</button>`
      + '<button type="button" data-act="price">Change price</button><button type="button" data-act="level">Reorder level</button>'
      + `<button type="button" data-act="gst">GST rate</button><button type="button" data-act="export">${I.excel || ''}Export</button>`
      + '<span class="bk-apart"><button type="button" class="danger" data-act="delete">Delete</button>'
      + '<button type="button" class="linkish" data-act="clear">Clear</button></span>';
    host.querySelectorAll('[data-act]').forEach((b) => b.addEventListener('click', () => act(b.dataset.act)));
  }

  function act(what, shown) {
    if (what === 'clear') { clear(); repaint(); return; }
    if (what === 'all') {
      for (const m of Array.isArray(shown) ? shown : list.medicines) picked.add(idOf(m));
      repaint();
      return;
    }
    if (!selected().length) return;
    if (what === 'rack') askRack();
    else if (what === 'price') askPrice();
    else if (what === 'level') askLevel();
    else if (what === 'gst') askGst();
    else if (what === 'export') exportPicked();
    else if (what === 'delete') askDelete();
  }

  const ENTRIES = [
    ['upload', 'Bulk upload from Excel or CSV', false], ['all', 'Select everything shown', false],
    ['rack', 'Change rack', true], ['price', 'Change price', true], ['level', 'Reorder level', true],
    ['gst', 'GST rate', true], ['export', 'Export selected', true], ['delete', 'Delete selected', true],
  ];

  function menu(el, opts) {
    if (!el) return;
    const o = opts || {};
    const none = !picked.size;
    el.innerHTML = `<span class="bk-menu"><button type="button" data-menu>Bulk actions${picked.size ? ' (' + picked.size + ')' : ''} ▾</button>`
      + `<div class="bk-list" role="menu"${menuOpen ? '' : ' hidden'}>${ENTRIES.map(([k, words, needs]) =>
        `<button type="button" role="menuitem" data-entry="${k}"${needs && none ? ' disabled' : ''}>${esc(words)}`
        + `${needs && none ? ' <small>tick some rows first</small>' : ''}</button>`).join('')}</div></span>`;
    const listEl = el.querySelector('.bk-list');
    const setOpen = (v) => { menuOpen = v; listEl.hidden = !v; };
    el.querySelector('[data-menu]').addEventListener('click', (e) => { e.stopPropagation(); setOpen(!menuOpen); });
    listEl.querySelectorAll('[data-entry]').forEach((b) => b.addEventListener('click', (e) => {
      e.stopPropagation();
      setOpen(false);
      if (b.dataset.entry === 'upload') { if (typeof o.onUpload === 'function') o.onUpload(); return; }
      act(b.dataset.entry, o.shown);
    }));
    if (closeMenuOnClick) document.removeEventListener('click', closeMenuOnClick);
    closeMenuOnClick = () => { if (menuOpen) setOpen(false); };
    document.addEventListener('click', closeMenuOnClick);
  }

  // The question dialog: the check answers a sentence to show, or nothing to go on.
  function ask(title, boxes, check, button) {
    Billing.modal(`<h3>${esc(title)}</h3>${boxes}<p class="bk-err bad" data-err hidden></p>`
      + `<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button>`
      + `<button type="button" class="primary" data-yes>${esc(button || 'Apply')}</button></div>`, (back, close) => {
      const err = back.querySelector('[data-err]');
      const go = () => {
        const said = check(back);
        if (said) { err.textContent = said; err.hidden = false; return; }
        close();
      };
      back.querySelector('[data-cancel]').addEventListener('click', () => close());
      back.querySelector('[data-yes]').addEventListener('click', go);
      const first = back.querySelector('input, select');
      if (first) {
        first.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); e.stopPropagation(); go(); } });
        setTimeout(() => { first.focus(); }, 0);
      }
    });
  }

  function progress(title, n) {
    let close = () => {};
    let back = null;
    Billing.modal(`<h3>${esc(title)}</h3><p data-said>Starting…</p><progress max="${n}" value="0" class="bk-progress"></progress>`,
      (b, c) => { back = b; close = c; });
    return {
      step(done) {
        const said = back && back.querySelector('[data-said]');
        if (said) said.textContent = `${done} of ${n}`;
        const p = back && back.querySelector('progress');
        if (p) p.value = done;
      },
      close: () => close(),
    };
  }

  // One medicine at a time; after five failures the rest are not tried.
  async function runEach(meds, work, dialog) {
    let done = 0, ok = 0;
    const failed = [];
    for (const m of meds) {
      if (failed.length >= MOST_FAILURES) break;
      try { await work(m); ok += 1; } catch (e) { failed.push(`${text(m.name)}: ${wordsOf(e)}`); }
      done += 1;
      dialog.step(done);
    }
    dialog.close();
    return { ok, failed };
  }

  const putPath = (m) => '/products/' + encodeURIComponent(idOf(m));

  async function apply(what, change) {
    const meds = selected();
    const dialog = progress(`${what} — ${medWord(meds.length)}`, meds.length);
    const r = await runEach(meds, async (m) => {
      const body = await change(m);
      await API.request(putPath(m), { method: 'PUT', body, noHold: true });
    }, dialog);
    clear();
    await reload();
    if (r.failed.length) failures(`${r.ok} changed, ${r.failed.length} could not be`, r.failed);
    else toast(`${medWord(r.ok)} updated`);
    return r;
  }

  function failures(title, lines) {
    Billing.modal(`<h3>${esc(title)}</h3><ul class="bk-failed">${lines.map((l) => `<li>${esc(l)}</li>`).join('')}</ul>`);
  }

  const valueOf = (back, sel) => { const el = back.querySelector(sel); return el ? el.value : ''; };

  function askRack() {
    ask('Change rack', '<label class="field">New rack or shelf<input data-rack placeholder="e.g. R-4 / Fridge"></label>', (back) => {
      const rack = trim(valueOf(back, '[data-rack]'));
      if (!rack) return 'Type where they go.';
      // The server replaces `extra` whole: it is read again just before each write, so
      // stock sold meanwhile on another counter is not put back.
      apply('Moving', async (m) => {
        const ans = await API.request(putPath(m), { noHold: true });
        const fresh = ans && ans.product && typeof ans.product === 'object' ? ans.product : m;
        const extra = fresh.extra && typeof fresh.extra === 'object' ? fresh.extra : {};
        return { extra: Object.assign({}, extra, { rack }) };
      });
      return '';
    });
  }

  function askLevel() {
    ask('Reorder level', '<label class="field">Warn when stock falls to<input type="number" min="0" data-level placeholder="e.g. 10"></label>', (back) => {
      const raw = trim(valueOf(back, '[data-level]'));
      const n = Number(raw);
      if (!raw || !Number.isFinite(n) || n < 0) return 'Type a number.';
      apply('Setting', async () => ({ minStock: n === 0 ? null : n }));
      return '';
    });
  }

  function askGst() {
    ask('GST rate', '<label class="field">Rate<select data-rate><option value="5">5%</option><option value="0">0%</option>'
      + '<option value="18">18%</option><option value="28">28%</option></select></label>'
      + '<label class="field">The price already includes it<select data-inc><option value="include">Yes — MRP includes GST</option>'
      + '<option value="exclude">No — add it on top</option></select></label>', (back) => {
      const rate = Number(valueOf(back, '[data-rate]'));
      const type = valueOf(back, '[data-inc]') === 'exclude' ? 'exclude' : 'include';
      apply('Setting', async () => (rate > 0 ? { gstRate: rate + '%', gstType: type } : { gstRate: null, gstType: 'na' }));
      return '';
    });
  }

  // -4 is what a chemist means by 4 per cent off.
  function priceChange(m, pct, withMrp) {
    const factor = 1 + pct / 100;
    const body = { sellingPrice: Money.round2(num(m.sellingPrice) * factor) };
    if (withMrp && num(m.mrp) > 0) body.mrp = Money.round2(num(m.mrp) * factor);
    return body;
  }

  function askPrice() {
    ask('Change price', '<label class="field">Change the selling rate by<input type="number" step="0.01" data-pct placeholder="e.g. 4 or -2.5"></label>'
      + '<label class="check"><input type="checkbox" data-mrp> Move the MRP by the same amount</label>'
      + '<p class="hint">Leave off if only what you charge is changing</p>', (back) => {
      const raw = trim(valueOf(back, '[data-pct]'));
      const pct = Math.round(Number(raw) * 100) / 100;
      if (!raw || !Number.isFinite(pct) || pct === 0) return 'Type a percentage, up or down.';
      const withMrp = !!back.querySelector('[data-mrp]').checked;
      apply('Repricing', async (m) => priceChange(m, pct, withMrp));
      return '';
    });
  }

  function askDelete() {
    const meds = selected();
    const n = meds.length;
    const names = meds.slice(0, NAMED_ON_DELETE).map((m) => text(m.name)).join(', ')
      + (n > NAMED_ON_DELETE ? ` and ${n - NAMED_ON_DELETE} more` : '');
    ask(`Delete ${medWord(n)}?`, `<p>${esc(names)}</p><p>Their stock and their batches go with them. Bills already made are not touched. This cannot be undone.</p>`
      + `<label class="field">Type ${n} to confirm<input data-count inputmode="numeric"></label>`, (back) => {
      // A confirm box is clicked without reading; typing the count is not.
      if (trim(valueOf(back, '[data-count]')) !== String(n)) return `Type ${n}.`;
      removeAll(meds);
      return '';
    }, 'Delete');
  }

  async function removeAll(meds) {
    const dialog = progress(`Deleting ${meds.length}`, meds.length);
    const r = await runEach(meds, (m) => API.request(putPath(m), { method: 'DELETE', noHold: true }), dialog);
    clear();
    await reload();
    if (r.failed.length) {
      toast(`${r.ok} deleted, ${r.failed.length} could not be`, true);
      failures(`${r.ok} deleted, ${r.failed.length} could not be`, r.failed);
    } else toast(`${r.ok} deleted`);
  }

  function pickedDataset() {
    const meds = selected();
    const columns = ['Medicine', 'Item code', 'Company', 'Pack', 'Rack', 'Stock', 'MRP', 'Rate', 'Cost', 'GST', 'Batch', 'Expiry']
      .map((label) => ({ label, num: ['Stock', 'MRP', 'Rate', 'Cost'].includes(label) }));
    const rows = meds.map((m) => {
      const x = m.extra && typeof m.extra === 'object' ? m.extra : {};
      const b = Bill.batchesOf(m)[0];
      return [text(m.name), text(m.sku), text(x.manufacturer || m.brand), text(x.pack || m.unit), text(x.rack),
        Number(Money.qty(Bill.stockOf(m))), num(m.mrp), num(m.sellingPrice), num(m.purchasePrice), text(m.gstRate),
        b ? Bill.batchNo(b) : '', b ? text(Bill.batchExp(b)) : ''];
    });
    return { columns, rows, kpis: [['Medicines', meds.length]], hasBatchRows: false };
  }

  async function exportPicked() {
    const data = pickedDataset();
    if (!data.rows.length) return null;
    return Export.download(Export.xlsx(data, 'Selected medicines'), `medicines-${data.rows.length}.xlsx`,
      'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  }

  // ---- Reading pasted or saved text into sheet rows

  // The separator is the commonest of comma, semicolon and tab on the first
  // line (the earlier wins a tie); quotes keep separators and line breaks.
  function parseCsv(textIn) {
    const src = text(textIn);
    const firstLine = src.split('\n', 1)[0];
    let sep = ',';
    let most = 0;
    for (const c of [',', ';', '\t']) {
      const n = firstLine.split(c).length - 1;
      if (n > most) { most = n; sep = c; }
    }
    const rows = [];
    let row = [];
    let cellText = '';
    let quoted = false;
    let touched = false;
    const endCell = () => { row.push(cellText); cellText = ''; };
    const endRow = () => { endCell(); rows.push(row); row = []; touched = false; };
    for (let i = 0; i < src.length; i++) {
      const c = src[i];
      if (quoted) {
        if (c === '"') {
          if (src[i + 1] === '"') { cellText += '"'; i++; } else quoted = false;
        } else cellText += c;
        continue;
      }
      if (c === '"') { quoted = true; touched = true; } else if (c === sep) { endCell(); touched = true; } else if (c === '\n') endRow();
      else if (c !== '\r') { cellText += c; touched = true; }
    }
    if (touched || cellText !== '' || row.length) endRow();
    return rows.filter((r) => r.some((v) => v.trim() !== ''));
  }

  return {
    parseCsv,
    setup, cell, wire, bar, menu, selected, clear, count,
    ask, apply, askDelete, exportPicked, priceChange, pickedDataset,
  };
})();
