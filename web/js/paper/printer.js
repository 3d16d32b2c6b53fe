// How a printed sheet reaches paper: dot-matrix bills as ESC/P text, roll
// slips as ESC/POS pictures (both raw spooler jobs), every other sheet
// through the web view's print engine with the app's own print box, and the
// browser's print when there is no host or no printer. Remembers, per
// computer, which printer and settings each kind of paper uses.
const Printer = (() => {
  const KEY = 'nv_printer_v1';
  const PX_MM = 96 / 25.4;
  const PAPERS = [
    { id: 'A4', words: 'A4 — 210 × 297 mm', width: 210, height: 297 },
    { id: 'A5', words: 'A5 — 148 × 210 mm', width: 148, height: 210 },
    { id: 'A3', words: 'A3 — 297 × 420 mm', width: 297, height: 420 },
    { id: 'Letter', words: 'Letter — 8.5 × 11 in', width: 215.9, height: 279.4 },
    { id: 'Legal', words: 'Legal — 8.5 × 14 in', width: 215.9, height: 355.6 },
    { id: 'roll80', words: '80 mm roll', width: 80, height: 0 },
    { id: 'roll58', words: '58 mm roll', width: 58, height: 0 },
  ];
  // Printers that make a file, not paper ("Print to File" and PDF queues here too).
  const FILE_PRINTER = /pdf|xps document writer|onenote|\bfax\b|print to file/i;
  const DOT_NAME = /tvs|msp|\blx-?\d|\bfx-?\d|\blq-?\d|dot|9.?pin|24.?pin|wipro|printronix|generic|text only/i;
  const PRINTED = (name) => `Printed on ${name} — Settings → Printing to see the box again`;
  const JOB_MS = 90000;

  let pending = null;   // the clean-up of the sheet now in the document
  let sheetRun = null;  // the sheet print in progress
  let pdfRun = null;    // the PDF toPdfBytes is making
  let lane = Promise.resolve();  // page jobs, one at a time
  let measure = (el) => el.getBoundingClientRect();

  // ---- The host ----
  const host = () => (typeof Native !== 'undefined' && Native && typeof Native.invoke === 'function' ? Native : null);
  const say = (text, bad) => { try { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(text, bad); } catch { /* no notices here */ } };
  const errText = (e) => String(e && e.message ? e.message : e == null ? '' : e);
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));

  // ---- Papers ----
  const byId = (id) => PAPERS.find((p) => p.id === id) || PAPERS[0];
  const isRoll = (p) => p.height === 0;
  function paper(size) {
    const s = String(size == null ? '' : size);
    const roll = /(\d+(?:\.\d+)?)\s*mm\s+auto/i.exec(s);
    let p;
    if (roll) p = byId(Number(roll[1]) <= 58 ? 'roll58' : 'roll80');
    else {
      const low = s.toLowerCase();
      const word = ['a5', 'a3', 'legal', 'letter'].find((w) => low.includes(w));
      p = byId(word ? PAPERS.find((x) => x.id.toLowerCase() === word).id : 'A4');
    }
    return { ...p, landscape: /landscape/i.test(s) && !isRoll(p), widthIn: p.width / 25.4, heightIn: p.height / 25.4 };
  }
  function marginMm(text) {
    const m = /(\d+(?:\.\d+)?)\s*(mm|in)/.exec(String(text == null ? '' : text));
    return m ? Number(m[1]) * (m[2] === 'in' ? 25.4 : 1) : 8;
  }
  const kindOf = (size) => (/mm auto/i.test(String(size || '')) ? 'roll' : 'sheet');

  // ---- Remembered choices ----
  function prefs() {
    try {
      const v = JSON.parse(localStorage.getItem(KEY) || '{}');
      return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
    } catch { return {}; }
  }
  function remember(record, fields) {
    const all = prefs();
    all[record] = { ...(all[record] && typeof all[record] === 'object' ? all[record] : {}), ...fields };
    try { localStorage.setItem(KEY, JSON.stringify(all)); } catch { /* a full store keeps the old choice */ }
  }
  const settingsFor = (size) => ({ ...(prefs()[kindOf(size)] || {}) });
  const setQuiet = (size, on) => remember(kindOf(size), { quiet: !!on });
  const rollMode = () => ((prefs().roll || {}).mode === 'driver' ? 'driver' : 'raw');
  const setRollMode = (mode) => remember('roll', { mode: mode === 'driver' ? 'driver' : 'raw' });
  const rollDots = () => { const n = Number((prefs().roll || {}).dots); return Number.isFinite(n) ? n : 0; };
  const setRollDots = (n) => remember('roll', { dots: Number.isFinite(Number(n)) ? Number(n) : 0 });
  const dotPrefs = () => ({ ...(prefs().dot || {}) });
  const setDot = (fields) => remember('dot', fields || {});

  // ---- Printers ----
  const rollOf = (mm) => (Number(mm) <= 62 ? 'roll58' : 'roll80');
  const isRollPrinter = (p) => !!p && Number(p.paperMm) > 0 && Number(p.paperMm) <= 90;
  const isFilePrinter = (p) => FILE_PRINTER.test(typeof p === 'string' ? p : (p && p.name) || '');
  const realOnes = (list) => { const real = list.filter((p) => !isFilePrinter(p)); return real.length ? real : list.slice(); };
  function pickPrinter(list, { was, roll } = {}) {
    const pool = realOnes(list || []);
    return pool.find((p) => p.name === was) || (roll && pool.find(isRollPrinter)) || pool.find((p) => p.isDefault) || pool[0] || null;
  }
  function dotGuess(list) {
    const pool = realOnes(list || []);
    const was = dotPrefs().printer;
    return pool.find((p) => was && p.name === was)
      || pool.find((p) => !isRollPrinter(p) && DOT_NAME.test(p.name))
      || pool.find((p) => p.isDefault && !isRollPrinter(p))
      || pool.find((p) => !isRollPrinter(p)) || pool[0] || null;
  }
  async function printers() {
    const h = host();
    if (!h) return [];
    try {
      const list = await h.invoke('printers_list');
      return Array.isArray(list) ? list : [];
    } catch { return []; }
  }
  const usable = (list, name) => {
    const p = name && list.find((x) => x.name === name);
    return p && !(isFilePrinter(p) && list.some((x) => !isFilePrinter(x))) ? p : null;
  };

  // ---- The sheet in the document ----
  const GRIDS = '.p-items,.d-grid,.pr-ti-items,.pr-ti-hsn';
  // The page's printable width in layout pixels ("210mm 297mm" sizes too); none for a roll.
  function printWidth(size, margin) {
    const dims = /^\s*(\d+(?:\.\d+)?)mm\s+(\d+(?:\.\d+)?)mm\s*$/.exec(String(size == null ? '' : size));
    if (dims) return Math.max(0, (Number(dims[1]) - 2 * marginMm(margin)) * PX_MM);
    const p = paper(size);
    return isRoll(p) ? 0 : boxOf(p, p.landscape, marginMm(margin)).w;
  }
  // A sheet laid out at exactly the page's width prints at 96 pixels an inch:
  // left to itself WebKitGTK lays a page out narrower and prints it larger
  // than it was drawn and filled, spilling the foot onto a second sheet.
  function mount(html, { size = 'A4', margin = '12mm', styles = '', width = printWidth(size, margin) } = {}) {
    document.querySelectorAll('.printsheet, #printsheet-style').forEach((el) => el.remove());
    const roll = /mm auto/i.test(size);
    const style = document.createElement('style');
    style.id = 'printsheet-style';
    const grids = GRIDS.split(',').map((g) => `.paper:not(.p-thermal) table${g}`).join(',');
    style.textContent = [
      `@page { size: ${size}; margin: ${roll ? `0 ${margin}` : margin}; }`,
      // No ligatures on paper: a PDF's ligature glyph copies as nothing ("Pa ent" for "Patient").
      '.printsheet { position: absolute; left: -10000px; top: 0; width: 190mm; font-variant-ligatures: none; }',
      '.paper:not(.p-thermal), .paper:not(.p-thermal) * { box-sizing: border-box; }',
      '.paper:not(.p-thermal) { width: auto; max-width: none; margin: 0; box-shadow: none; }',
      `.paper:not(.p-thermal) table { width: auto; } ${grids} { width: 100%; }`,
      '.paper:not(.p-thermal) td { word-break: break-word; } .paper:not(.p-thermal) td.r, .paper:not(.p-thermal) td.c { word-break: normal; white-space: nowrap; }',
      '@media print {',
      '  body > *:not(.printsheet) { display: none !important; }',
      '  html, body { display: block !important; width: auto !important; height: auto !important; overflow: visible !important; }',
      width > 0 ? `  .printsheet { position: static; width: ${width.toFixed(2)}px; max-width: none; margin: 0; zoom: 1; transform: none; }`
        : '  .printsheet { position: static; width: auto; max-width: 100%; margin: 0; zoom: 1; transform: none; }',
      `  .printsheet table { width: 100%; } .printsheet .paper table { width: auto; } .printsheet ${GRIDS.split(',').map((g) => `.paper table${g}`).join(', .printsheet ')} { width: 100%; }`,
      '  .printsheet td { word-break: break-word; } .printsheet td.r, .printsheet td.c { word-break: normal; }',
      '  .printsheet .paper { width: auto; margin: 0; box-shadow: none; }',
      // Papers side by side in the sheet start pages; copies sharing one sheet do not.
      '  .printsheet > .paper:not(.p-thermal) ~ .paper:not(.p-thermal) { break-before: page; }',
      '}',
      styles || '',
    ].join('\n');
    document.head.appendChild(style);
    const holder = document.createElement('div');
    holder.className = 'printsheet';
    holder.innerHTML = html;
    document.body.appendChild(holder);
    return { holder, style };
  }

  // What a length measured inside `el` comes to on the page: WebKit measures a
  // box before its own CSS zoom, newer Chromium after it.
  let zoomMeasured = null;
  function drawnScale(el) {
    const z = Number(el && el.style && el.style.zoom) || 1;
    if (z === 1) return 1;
    if (zoomMeasured === null) {
      const probe = document.createElement('div');
      probe.style.cssText = 'position:absolute;visibility:hidden;width:10px;height:100px;zoom:0.5';
      document.body.appendChild(probe);
      zoomMeasured = probe.getBoundingClientRect().height < 75;
      probe.remove();
    }
    return zoomMeasured ? 1 : z;
  }

  // ---- A bill stretched to the foot of its page ----
  function fullPage() {
    try { return typeof Settings === 'undefined' || !Settings.get || Settings.get('invFullPage') !== false; } catch { return true; }
  }
  function fill(root, { width = 0, height = 0 } = {}) {
    if (!root || !fullPage()) return;
    const papers = Array.from(root.querySelectorAll('.paper')).filter((p) => !p.classList.contains('p-thermal'));
    if (root.classList && root.classList.contains('paper') && !root.classList.contains('p-thermal')) papers.unshift(root);
    if (!papers.length) return;
    const oldWidth = root.style.width;
    if (width > 0) root.style.width = width + 'px';
    try {
      for (const p of papers) {
        const dist = !!p.querySelector('.d-sheet');
        const grid = p.querySelector(dist ? 'table.d-grid' : 'table.p-items') || p.querySelector('table.d-grid, table.p-items');
        if (!grid) continue;
        const cls = dist ? 'd-fill' : 'p-fill';
        let row = grid.querySelector('tr.' + cls);
        if (!row) {
          let body = grid.tBodies[0];
          if (!body) { body = document.createElement('tbody'); grid.appendChild(body); }
          row = document.createElement('tr');
          row.className = cls;
          row.setAttribute('aria-hidden', 'true');
          const head = grid.tHead && grid.tHead.rows[0] ? grid.tHead.rows[0] : grid.rows[0];
          let n = 0;
          if (head) for (const c of head.cells) n += c.colSpan || 1;
          for (let i = 0; i < Math.max(1, n); i++) row.appendChild(document.createElement('td'));
          body.appendChild(row);
        }
        if (!(height > 0)) {
          row.style.height = '';
          if (dist) { p.style.removeProperty('--d-page'); grid.style.height = ''; }
          continue;
        }
        if (dist) { p.style.setProperty('--d-page', '0px'); grid.style.height = 'auto'; }
        row.style.height = '0px';
        let room = height;
        // Copies sharing a sheet share its room: n copies, n - 1 cuts between them.
        const copies = p.closest('.p-copies');
        const cuts = copies ? copies.querySelectorAll('.p-cut').length : 0;
        if (cuts >= 1) room = (height - cuts * (8 * PX_MM + 2)) / (cuts + 1);
        const slack = 4 * PX_MM;
        p.style.zoom = '';
        const h = measure(p).height;
        if (h > room - slack) {
          const z = (room - slack) / h;
          if (z >= 0.6) p.style.zoom = z.toFixed(4);
        }
        const left = room - slack - measure(p).height * drawnScale(p);
        if (left > 0) row.style.height = Math.floor(left) + 'px';
      }
    } finally {
      root.style.width = oldWidth;
    }
  }
  async function fitPage(root, p, landscape, mg, scale = 1) {
    const imgs = Array.from(root.querySelectorAll('img')).filter((i) => !i.complete);
    await Promise.race([
      Promise.all(imgs.map((i) => (i.decode ? i.decode().catch(() => {}) : null))),
      new Promise((r) => setTimeout(r, 1500)),
    ]);
    const box = boxOf(p, landscape, mg, scale);
    fill(root, { width: box.w, height: box.h });
  }
  function boxOf(p, landscape, mg, s = 1) {
    const w = ((landscape ? p.height : p.width) - 2 * mg) * PX_MM / s;
    const h = isRoll(p) ? 0 : ((landscape ? p.width : p.height) - 2 * mg) * PX_MM / s;
    return { w, h };
  }

  // The one-up plan of a job, in the host's PrintOpts terms.
  function planOf(rec, sheetSize, el) {
    const own = paper(sheetSize);
    const p = PAPERS.some((x) => x.id === rec.paper) ? byId(rec.paper) : byId(own.id);
    const roll = isRoll(p);
    const landscape = roll ? false : rec.orient === 'landscape' ? true : rec.orient === 'portrait' ? false : own.landscape;
    const scale = Math.min(2, Math.max(0.25, (Number(rec.scale) || 100) / 100));
    const margin = Math.min(30, Math.max(0, Number(rec.margin) || 0));
    let height = p.height;
    if (roll && el) {
      const old = el.style.width;
      el.style.width = Math.max(60, (p.width - 2 * margin) * PX_MM / scale) + 'px';
      height = measure(el).height * scale / PX_MM + 1;
      el.style.width = old;
    }
    const plan = {
      landscape, pageWidthIn: p.width / 25.4, pageHeightIn: (roll ? Math.max(80, height) : p.height) / 25.4,
      marginIn: margin / 25.4, scale, pageRanges: '', pagesPerSide: 1,
    };
    if (roll) { plan.marginTopIn = 0; plan.marginBottomIn = 0; }
    return plan;
  }

  // ---- One page job and its answer ----
  // "print://done" names no job, so page jobs go one at a time: each listens
  // only while it is the one job the host is working on.
  function exclusive(fn) {
    const run = lane.then(fn, fn);
    lane = run.then(() => {}, () => {});
    return run;
  }
  function jobNow(opts) {
    const h = host();
    return new Promise((resolve) => {
      let over = false, id = null, timer = null;
      const finish = (r) => {
        if (over) return;
        over = true;
        clearTimeout(timer);
        if (id != null) Promise.resolve(h.unlisten('print://done', id)).catch(() => {});
        resolve(r);
      };
      Promise.resolve(h.listen('print://done', (e) => finish(e && e.payload ? e.payload : { ok: false, status: 'error' })))
        .then((got) => {
          id = got;
          if (over) { Promise.resolve(h.unlisten('print://done', id)).catch(() => {}); return; }
          timer = setTimeout(() => finish({ ok: false, status: 'timeout' }), JOB_MS);
          return h.invoke('print_page', { opts });
        })
        .catch((e) => finish({ ok: false, status: 'error', message: errText(e) }));
    });
  }
  const job = (opts) => exclusive(() => jobNow(opts));
  function words(r) {
    if (r.status === 'printer-unavailable') return 'That printer is not answering — is it on and connected?';
    if (r.status === 'timeout') return 'The printer did not answer in time.';
    return `Could not print${r.message ? ' — ' + r.message : ''}. The system dialog may still manage it.`;
  }

  // ---- Raw jobs ----
  let cssText = null;
  function pageCss() {
    if (cssText != null) return cssText;
    const lines = [];
    for (const sheet of Array.from(document.styleSheets)) {
      if (sheet.ownerNode && sheet.ownerNode.id === 'printsheet-style') continue;
      let rules;
      try { rules = sheet.cssRules; } catch { continue; }
      for (const r of Array.from(rules || [])) if (!r.media) lines.push(r.cssText);
    }
    cssText = lines.join('\n');
    return cssText;
  }
  async function raw(bytes, printer, title) {
    try {
      await host().invoke('print_raw', bytes, { headers: { printer: encodeURIComponent(printer), title: encodeURIComponent(title || 'Nurvo') } });
      return { ok: true, bytes: bytes.length };
    } catch (e) {
      return { ok: false, status: 'queue', message: errText(e) };
    }
  }
  async function rawJob(html, printer, { copies = 1, title = '', size = '80mm auto' } = {}) {
    let bytes;
    try {
      const dots = EscPos.dotsOf(paper(size).id, rollDots());
      bytes = await EscPos.slip(html, { css: pageCss(), dots, copies });
    } catch (e) {
      return { ok: false, status: 'raster', message: errText(e) };
    }
    return raw(bytes, printer, title);
  }
  const rawWords = (r) => (r.status === 'raster'
    ? 'Could not draw the slip as a picture — printing through Windows instead.'
    : `The printer's queue did not take the slip${r.message ? ' — ' + r.message : ''}. Is it on and connected?`);
  async function dotJob(html, printer, { copies = 1, title = '' } = {}) {
    let bytes;
    try { bytes = DotMatrix.bytesOf(html, { copies }); } catch (e) { return { ok: false, status: 'text', message: errText(e) }; }
    if (!bytes || !bytes.length) return { ok: false, status: 'text', message: 'there was nothing to print' };
    return raw(bytes, printer, title);
  }
  const dotWords = (r) => (r.status === 'text'
    ? `The bill could not be made into text${r.message ? ' — ' + r.message : ''}.`
    : `The printer's queue did not take the bill${r.message ? ' — ' + r.message : ''}. Is it on and connected?`);
  function fileWords(name, list) {
    return list.some((p) => !isFilePrinter(p))
      ? `${name} makes a file, not paper — choose your printer above.`
      : `${name} makes a file, not paper. No printer is set up in Windows on this computer: install your printer's driver (from its box or its maker's website) and it shows here.`;
  }

  // ---- Dialog shell ----
  const esc = (s) => String(s == null ? '' : s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  function box(html, onClose) {
    const back = document.createElement('div');
    back.className = 'modal-back';
    const card = document.createElement('div');
    card.className = 'modal pd-card';
    card.setAttribute('role', 'dialog');
    card.innerHTML = html;
    back.appendChild(card);
    document.body.appendChild(back);
    let closed = false;
    const onKey = (e) => { if (e.key === 'Escape') { e.preventDefault(); close(); } };
    function close() {
      if (closed) return;
      closed = true;
      back.remove();
      document.removeEventListener('keydown', onKey, true);
      if (onClose) onClose();
    }
    document.addEventListener('keydown', onKey, true);
    back.addEventListener('click', (e) => { if (e.target === back) close(); });
    card.querySelectorAll('[data-close]').forEach((b) => b.addEventListener('click', () => close()));
    return { el: card, close };
  }
  const icon = () => { try { return typeof Icons !== 'undefined' && Icons.get ? Icons.get('print') : ''; } catch { return ''; } };
  // The default printer named as the computer's own system names it.
  const defaultWords = () => (/^win/i.test(typeof navigator !== 'undefined' && navigator ? String(navigator.platform || '') : '')
    ? 'Windows default' : 'system default');
  const nameLine = (p, withMm) => esc(p.name) + (withMm && p.paperMm > 0 ? ` · ${Math.round(p.paperMm)} mm` : '') + (p.isDefault ? ` (${defaultWords()})` : '');
  // Enter presses Print unless in a list or a text area.
  function enterPrints(card, button) {
    card.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      const tag = (e.target.tagName || '').toLowerCase();
      if (tag === 'select' || tag === 'textarea' || tag === 'button') return;
      e.preventDefault();
      if (!button.disabled) button.click();
    });
  }

  function rawBox({ heading, list, start, copies, quiet, quietWords, line, extra = '', note, send, driverWords, onDriver }) {
    return new Promise((resolve) => {
      let answered = false;
      const answer = (v) => { if (!answered) { answered = true; resolve(v); } };
      const opts = list.map((p, i) => `<option value="${i}"${p === start ? ' selected' : ''}>${nameLine(p, extra !== 'dot')}</option>`).join('');
      const { el, close } = box(`<h3>${esc(heading)}</h3>
        <div class="pd-slipgrid"><div class="pd-left">
        <label class="pd-lbl">Printer <select class="pd-printer">${opts}</select></label>
        <div class="pd-note" hidden></div>
        <label class="pd-lbl">Copies <input class="pd-copies" type="number" min="1" max="9" value="${copies}"></label>
        <label class="pd-check"><input class="pd-quiet" type="checkbox"${quiet ? ' checked' : ''}> Print straight away next time — no box</label>
        <div class="pd-hint">${esc(quietWords)}</div>
        <div class="pd-hint">${esc(line)}</div>
        <div class="pd-msg" role="status"></div></div>
        ${extra === 'dot' ? '' : '<div class="pd-slippane"></div>'}</div>
        <div class="pd-foot"><button type="button" data-close>Cancel</button>
        <button type="button" class="pd-driver" title="${esc(driverWords)}">Windows print box…</button>
        <button type="button" class="pd-print primary">${icon()}Print  (Enter)</button></div>`, () => answer('cancel'));
      el.classList.add(extra === 'dot' ? 'pd-dotcard' : 'pd-slipcard');
      const sel = el.querySelector('.pd-printer'), msg = el.querySelector('.pd-msg'), printBtn = el.querySelector('.pd-print');
      const chosen = () => list[Number(sel.value)];
      const notes = () => {
        const p = chosen(), n = el.querySelector('.pd-note');
        const text = p ? note(p) : '';
        n.hidden = !text;
        n.textContent = text;
        printBtn.disabled = !p || isFilePrinter(p);
      };
      sel.addEventListener('change', notes);
      notes();
      el._pane = el.querySelector('.pd-slippane');
      enterPrints(el, printBtn);
      el.querySelector('.pd-driver').addEventListener('click', () => { if (onDriver) onDriver(); answer('driver'); close(); });
      printBtn.addEventListener('click', async () => {
        const p = chosen();
        let n = Math.round(Number(el.querySelector('.pd-copies').value));
        n = Number.isFinite(n) ? Math.min(9, Math.max(1, n)) : 1;
        el.querySelectorAll('button').forEach((b) => { b.disabled = true; });
        msg.textContent = `Printing on ${p.name}…`;
        const r = await send(p, n, el.querySelector('.pd-quiet').checked);
        if (r.ok) { answer('printed'); close(); return; }
        if (r.status === 'raster') { answer('driver'); close(); return; }
        el.querySelectorAll('button').forEach((b) => { b.disabled = false; });
        notes();
        msg.textContent = r.words;
      });
      if (extra !== 'dot' && typeof extra === 'function') extra(el._pane);
      setTimeout(() => printBtn.focus(), 0);
    });
  }

  // The slip for the roll the printer takes: remade when its width differs
  // from the slip's, and always drawn for that printer's head.
  async function slipFor(p, html, size, rebuildRoll) {
    if (!isRollPrinter(p)) return { html, size };
    const roll = rollOf(p.paperMm);
    if (roll === paper(size).id) return { html, size };
    const mm = roll === 'roll58' ? 58 : 80;
    const made = typeof rebuildRoll === 'function' ? await Promise.resolve(rebuildRoll(mm)).catch(() => null) : null;
    return made && made.html ? { html: made.html, size: made.size || `${mm}mm auto` } : { html, size: `${mm}mm auto` };
  }

  function rollBox(list, html, { title = '', size, printer, rebuildRoll }) {
    const ordered = [...list.filter(isRollPrinter), ...list.filter((p) => !isRollPrinter(p))];
    const rec = prefs().roll || {};
    const start = pickPrinter(ordered, { was: usable(ordered, printer) ? printer : rec.printer, roll: true });
    const dots = EscPos.dotsOf(paper(size).id, rollDots());
    return rawBox({
      heading: 'Print the slip' + (title ? ' — ' + title : ''), list: ordered, start,
      copies: rec.copies >= 1 && rec.copies <= 9 ? rec.copies : 1, quiet: !!rec.quiet,
      quietWords: 'Nurvo sends every slip straight to this printer. Settings → Printing brings the box back.',
      line: 'Sent to the printer as a picture (ESC/POS), so the paper is exactly as long as the slip.',
      driverWords: 'Print it as a page through the Windows driver, the way Nurvo used to',
      note: (p) => (isFilePrinter(p) ? fileWords(p.name, list)
        : p.paperMm > 90 ? `Windows says ${p.name} takes ${Math.round(p.paperMm)} mm paper. A slip sent this way only comes out of a receipt printer.` : ''),
      extra: (pane) => {
        const strip = document.createElement('div');
        strip.className = 'pd-slip ep-root';
        strip.style.width = EscPos.cssWidth(dots) + 'px';
        strip.innerHTML = html;
        pane.appendChild(strip);
      },
      onDriver: () => setRollMode('driver'),
      send: async (p, copies, quiet) => {
        remember('roll', { printer: p.name, copies, quiet, mode: 'raw' });
        const slip = await slipFor(p, html, size, rebuildRoll);
        const r = await rawJob(slip.html, p.name, { copies, title, size: slip.size });
        return { ...r, words: r.ok ? '' : rawWords(r) };
      },
    });
  }

  function dotBox(list, html, { title = '' }) {
    const rec = dotPrefs();
    return rawBox({
      heading: 'Print on the dot matrix' + (title ? ' — ' + title : ''), list, start: dotGuess(list),
      copies: rec.copies >= 1 && rec.copies <= 9 ? rec.copies : 1, quiet: !!rec.quiet, extra: 'dot',
      quietWords: 'Nurvo sends every dot matrix bill straight to this printer. Settings → Printing brings the box back.',
      line: 'Sent as text in the printer\'s own letters — fast and black. Put the paper at the top of a page first.',
      driverWords: 'Print it as a page through the Windows driver instead',
      note: (p) => (isFilePrinter(p) ? fileWords(p.name, list) : ''),
      send: async (p, copies, quiet) => {
        setDot({ printer: p.name, copies, quiet });
        const r = await dotJob(html, p.name, { copies, title });
        return { ...r, words: r.ok ? '' : dotWords(r) };
      },
    });
  }

  async function rollRoad(list, html, { title, size, printer, rebuildRoll }) {
    if (!isRoll(paper(size)) || typeof EscPos === 'undefined' || rollMode() === 'driver') return null;
    const rec = prefs().roll || {};
    // A printer named by the caller goes first; a page printer named for a slip gets the box and its warning.
    const named = usable(list, printer);
    const p = named ? (isRollPrinter(named) ? named : null) : usable(list, rec.printer);
    if (rec.quiet && p) {
      const slip = await slipFor(p, html, size, rebuildRoll);
      const r = await rawJob(slip.html, p.name, { copies: rec.copies || 1, title, size: slip.size });
      if (r.ok) { say(PRINTED(p.name)); return 'printed'; }
      say(rawWords(r), true);
      if (r.status === 'raster') return null;
    }
    const a = await rollBox(list, html, { title, size, printer, rebuildRoll });
    return a === 'driver' ? null : a;
  }

  async function dotRoad(list, html, { title }) {
    if (typeof DotMatrix === 'undefined' || !DotMatrix.isDot(html)) return null;
    const rec = dotPrefs();
    const p = usable(list, rec.printer);
    if (rec.quiet && p) {
      const r = await dotJob(html, p.name, { copies: rec.copies || 1, title });
      if (r.ok) { say(PRINTED(p.name)); return 'printed'; }
      say(dotWords(r), true);
    }
    const a = await dotBox(list, html, { title });
    return a === 'driver' ? null : a;
  }

  async function dotTest(printer, shop) {
    if (!host() || typeof DotMatrix === 'undefined') return { ok: false, status: 'queue', message: 'this build cannot print text straight to a printer' };
    const r = await dotJob(DotMatrix.markup(DotMatrix.testSpec(shop)), printer, { title: 'Dot matrix test' });
    if (r.ok) setDot({ printer });
    return { ...r, message: r.ok ? '' : dotWords(r) };
  }

  // ---- Printing a sheet ----
  async function sheet(html, opts = {}) {
    while (pdfRun) await pdfRun.catch(() => {});
    const run = sheetNow(String(html == null ? '' : html), opts);
    sheetRun = run;
    try { return await run; } finally { if (sheetRun === run) sheetRun = null; }
  }

  function sheetNow(html, { styles = '', title = '', size = 'A4', margin = '12mm', rebuildRoll, printer } = {}) {
    return new Promise((resolve) => {
      if (pending) pending();
      let mounted = mount(html, { size, margin, styles });
      const oldTitle = document.title;
      if (title) document.title = title;
      let cleaned = false, fallback = null, afterPrint = null;
      // Answers how the sheet ended: 'printed', 'saved', 'cancel', or '' when nobody can tell.
      const clean = (how) => {
        if (cleaned) return;
        cleaned = true;
        clearTimeout(fallback);
        if (afterPrint) { window.removeEventListener('afterprint', afterPrint); window.removeEventListener('nurvo-printed', afterPrint); }
        document.title = oldTitle;
        mounted.holder.remove();
        mounted.style.remove();
        if (pending === clean) pending = null;
        resolve(typeof how === 'string' ? how : '');
      };
      frames().then(async () => {
        pending = clean;
        const p = paper(size);
        await fitPage(mounted.holder, p, p.landscape, marginMm(margin));
        const list = host() ? await printers() : [];
        if (list.length) {
          try {
            const dot = await dotRoad(list, html, { title });
            if (dot) return clean(dot);
            const roll = await rollRoad(list, html, { title, size, printer, rebuildRoll });
            if (roll) return clean(roll);
            const kind = kindOf(size);
            const rec = prefs()[kind] || {};
            const straight = rec.quiet && usable(list, rec.printer);
            if (straight) {
              if (!(PAPERS.some((x) => x.id === rec.paper) && isRoll(byId(rec.paper)))) {
                const rp = PAPERS.some((x) => x.id === rec.paper) ? byId(rec.paper) : p;
                const land = rec.orient === 'landscape' ? true : rec.orient === 'portrait' ? false : p.landscape;
                const mg = Number.isFinite(Number(rec.margin)) ? Number(rec.margin) : marginMm(margin);
                const sc = Math.min(2, Math.max(0.25, (Number(rec.scale) || 100) / 100));
                const again = mount(html, { size: rp.id + (land ? ' landscape' : ''), margin: mg + 'mm', styles, ...(sc === 1 ? {} : { width: 0 }) });
                mounted = again;
                await frames();
                const b = boxOf(rp, land, mg, sc);
                fill(mounted.holder, { width: b.w, height: b.h });
              }
              const r = await job({
                printer: straight.name, copies: Math.max(1, Number(rec.copies) || 1),
                collate: rec.collate !== false, color: rec.color !== false, duplex: rec.duplex || 'one',
                ...planOf(rec, size, mounted.holder),
              });
              if (r.ok) { say(PRINTED(straight.name)); return clean('printed'); }
              say(words(r), true);
            }
            const remount = (doc, o) => {
              mounted.holder.remove(); mounted.style.remove();
              mounted = mount(doc, { size: o.size, margin: o.margin, styles, ...(o.width == null ? {} : { width: o.width }) });
              return mounted.holder;
            };
            let cur = { html, size, margin };
            for (;;) {
              const a = await dialog(host(), list, { html: cur.html, size: cur.size, margin: cur.margin, title, remount, rebuildRoll });
              if (a && a.how === 'roll' && typeof rebuildRoll === 'function') {
                const made = await Promise.resolve(rebuildRoll(a.mm)).catch(() => null);
                if (!made || !made.html) return clean('cancel');
                cur = { html: made.html, size: made.size || `${a.mm}mm auto`, margin: made.margin || '3mm' };
                mounted.holder.remove(); mounted.style.remove();
                mounted = mount(cur.html, { size: cur.size, margin: cur.margin, styles });
                await frames();
                const done = await rollRoad(list, cur.html, { title, size: cur.size, printer: a.printer, rebuildRoll });
                if (done) return clean(done);
                continue;
              }
              if (a !== 'system') return clean(a);
              break;
            }
          } catch (e) {
            console.error('print:', e);
          }
        }
        // The browser's own print: its after-print event or a minute ends the sheet.
        // In the program the host's print box says how it ended; a browser cannot tell.
        if (host()) {
          afterPrint = (e) => clean(e.detail && e.detail.printed ? 'printed' : 'cancel');
          window.addEventListener('nurvo-printed', afterPrint);
        } else {
          afterPrint = () => clean();
          window.addEventListener('afterprint', afterPrint);
        }
        fallback = setTimeout(clean, 60000);
        try { window.print(); } catch { clean(); }
      });
    });
  }

  // ---- Straight to a named printer, to a PDF, to bytes ----
  // The document's title names the job and the PDF ("Bill INV-0001"), not the page it came from.
  async function onePage(html, { size, margin, styles = '', title = '' }, extra) {
    return exclusive(async () => {
      if (pending) pending();
      const m = mount(html, { size, margin, styles });
      const oldTitle = document.title;
      if (title) document.title = title;
      try {
        await frames();
        const p = paper(size), mg = marginMm(margin);
        await fitPage(m.holder, p, p.landscape, mg);
        const plan = planOf({ paper: p.id, orient: 'auto', scale: 100, margin: mg }, size, m.holder);
        return await jobNow({ ...plan, ...extra });
      } finally {
        document.title = oldTitle;
        m.holder.remove();
        m.style.remove();
      }
    });
  }

  async function direct(html, { styles = '', title = '', size = 'A4', margin = '10mm', rebuildRoll, printer, copies = 1, color = true, duplex = 'one' } = {}) {
    const h = host();
    if (h && printer && typeof DotMatrix !== 'undefined' && DotMatrix.isDot(html)) {
      const r = await dotJob(html, printer, { copies, title });
      if (r.ok) setDot({ printer });
      return { ...r, how: 'direct', message: r.ok ? '' : dotWords(r) };
    }
    if (!h || !printer || kindOf(size) === 'roll') {
      const ended = await sheet(html, { styles, title, size, margin, rebuildRoll, printer });
      return { ok: true, how: 'box', printed: ended === 'printed', ended };
    }
    let n = Math.round(Number(copies));
    n = Number.isFinite(n) ? Math.min(99, Math.max(1, n)) : 1;
    const r = await onePage(html, { size, margin, styles, title }, { printer, copies: n, collate: true, color, duplex });
    if (r.ok) remember(kindOf(size), { printer, copies: n });
    return { ...r, how: 'direct', message: r.ok ? '' : words(r) };
  }

  const fileName = (title) => String(title || 'bill').replace(/[^A-Za-z0-9_.-]+/g, '-') + '.pdf';

  async function savePdf(html, { styles = '', title = 'bill', size = 'A4', margin = '10mm' } = {}) {
    const h = host();
    if (!h) { await sheet(html, { styles, title, size, margin }); return { ok: true, how: 'box' }; }
    let path;
    try { path = await h.invoke('print_pdf_path', { name: fileName(title) }); } catch (e) { return { ok: false, how: 'pdf', message: errText(e) }; }
    if (!path) return { ok: false, how: 'cancel' };
    const r = await onePage(html, { size, margin, styles, title }, { copies: 1, color: true, duplex: 'one', scale: 1, pdfPath: path });
    if (r.ok) Promise.resolve(h.invoke('reveal_saved', { path })).catch(() => {});
    return { ...r, how: 'pdf', path, message: r.ok ? '' : words(r) };
  }

  async function toPdfBytes(html, { size = 'A4', margin = '8mm', title = 'bill' } = {}) {
    const h = host();
    if (!h) return null;
    while (sheetRun || pdfRun) await (sheetRun || pdfRun).catch(() => {});
    const run = (async () => {
      try {
        const path = await h.invoke('print_temp_pdf_path', { name: fileName(title) });
        const r = await onePage(String(html), { size, margin, title }, { copies: 1, color: true, duplex: 'one', scale: 1, pdfPath: path });
        if (!r.ok) return null;
        const bytes = await h.invoke('print_read_pdf', { path });
        Promise.resolve(h.invoke('print_remove_pdf', { path })).catch(() => {});
        return Array.isArray(bytes) && bytes.length ? new Uint8Array(bytes) : null;
      } catch { return null; }
    })();
    pdfRun = run;
    try { return await run; } finally { if (pdfRun === run) pdfRun = null; }
  }

  // ---- The page print box ----
  const GRID = { 1: [1, 1], 2: [2, 1], 4: [2, 2], 6: [3, 2], 9: [3, 3], 16: [4, 4] };
  const CANDIDATES = 'tr,.p-money,.p-sum,.p-tax,.p-foot,.p-top,.p-cust,.p-cut,.p-sheet,.wc-body,.wc-terms,.wc-signs';

  function paginate(el, pageH, m = measure) {
    const k = drawnScale(el);
    const top0 = m(el).top;
    const height = m(el).height * k;
    if (!height || !(pageH > 0)) return [{ top: 0, bottom: Math.max(height, pageH || 0) }];
    const cands = Array.from(el.querySelectorAll(CANDIDATES)).map((c) => {
      const r = m(c);
      return { top: (r.top - top0) * k, bottom: (r.bottom - top0) * k };
    }).filter((c) => c.bottom > c.top);
    const pages = [];
    let top = 0;
    while (height - top > 0.5 && pages.length < 500) {
      let end = Math.min(top + pageH, height);
      if (end < height) {
        const straddle = cands.filter((c) => c.top < end && c.bottom > end && c.top > top + 1 && c.bottom - c.top < pageH);
        if (straddle.length) end = Math.min(...straddle.map((c) => c.top));
        if (end <= top + 1) end = top + pageH;
      }
      pages.push({ top, bottom: end });
      top = end;
    }
    return pages.length ? pages : [{ top: 0, bottom: height }];
  }

  function ranges(text, count) {
    const parts = String(text || '').split(/[\s,]+/).filter(Boolean);
    if (!parts.length) return null;
    const set = new Set();
    for (const part of parts) {
      const m = /^(\d+)(?:-(\d+))?$/.exec(part);
      if (!m) return null;
      let a = Number(m[1]), b = m[2] == null ? a : Number(m[2]);
      if (a > b) [a, b] = [b, a];
      for (let i = Math.max(1, a); i <= Math.min(count, b); i++) set.add(i);
    }
    return set;
  }
  function rangeWord(pages) {
    const list = Array.from(pages).sort((a, b) => a - b);
    const out = [];
    for (let i = 0; i < list.length; i++) {
      let j = i;
      while (j + 1 < list.length && list[j + 1] === list[j] + 1) j++;
      out.push(j > i ? `${list[i]}-${list[j]}` : String(list[i]));
      i = j;
    }
    return out.join(',');
  }

  // The sheet's geometry for the box's state.
  function geometry(st, own, root) {
    const p = byId(st.paper);
    const roll = isRoll(p);
    const per = roll ? 1 : st.per;
    const pageLand = roll ? false : per === 1 ? (st.orient === 'auto' ? own.landscape : st.orient === 'landscape') : own.landscape;
    const scale = Math.min(2, Math.max(0.25, st.scale / 100));
    const mg = Math.min(30, Math.max(0, st.margin));
    const box0 = boxOf(p, pageLand, mg, 1);
    const contentW = box0.w, contentH = roll ? 0 : box0.h;
    let pageWmm = pageLand ? p.height : p.width, pageHmm = pageLand ? p.width : p.height;
    if (roll && root) pageHmm = Math.max(80, measure(root).height * scale / PX_MM + 1);
    const order = st.order || (pageLand ? 'v' : 'h');
    let [c, r] = GRID[per] || [1, 1];
    if (order === 'v') [c, r] = [r, c];
    const sheetLand = roll ? false : st.orient === 'landscape' ? true : st.orient === 'portrait' ? false
      : per === 1 ? pageLand : c * pageWmm > r * pageHmm;
    const uW = pageLand ? p.height : p.width, uH = pageLand ? p.width : p.height;
    let sheetWmm, sheetHmm;
    if (roll) { sheetWmm = p.width; sheetHmm = pageHmm; }
    else if (per === 1) { sheetWmm = uW; sheetHmm = uH; }
    else { sheetWmm = sheetLand ? Math.max(p.width, p.height) : Math.min(p.width, p.height); sheetHmm = sheetLand ? Math.min(p.width, p.height) : Math.max(p.width, p.height); }
    return { p, roll, per, pageLand, pageWmm, pageHmm, order, cols: c, rows: r, sheetLand, sheetWmm, sheetHmm, scale, mg, contentW, contentH };
  }

  function slotsOf(g) {
    const slots = [];
    const sw = g.sheetWmm / g.cols, sh = g.sheetHmm / g.rows;
    const s = Math.min(sw / g.pageWmm, sh / g.pageHmm);
    for (let k = 0; k < g.per; k++) {
      const col = g.order === 'v' ? Math.floor(k / g.rows) : k % g.cols;
      const row = g.order === 'v' ? k % g.rows : Math.floor(k / g.cols);
      slots.push({ x: col * sw + (sw - g.pageWmm * s) / 2, y: row * sh + (sh - g.pageHmm * s) / 2, s });
    }
    return slots;
  }

  function dialog(h, list, { html, size, margin, title = '', remount, rebuildRoll }) {
    return new Promise((resolve) => {
      let answered = false;
      let measureBox = null;
      const answer = (v) => {
        if (answered) return;
        answered = true;
        if (measureBox) measureBox.remove();
        resolve(v);
      };
      const own = paper(size);
      const kind = kindOf(size);
      const rec = prefs()[kind] || {};
      const ownMg = Math.round(marginMm(margin) * 10) / 10;
      const st = {
        paper: PAPERS.some((x) => x.id === rec.paper) && isRoll(byId(rec.paper)) === isRoll(own) ? rec.paper : own.id,
        orient: ['auto', 'portrait', 'landscape'].includes(rec.orient) ? rec.orient : 'auto',
        per: [1, 2, 4, 6, 9, 16].includes(Number(rec.per)) ? Number(rec.per) : 1,
        order: rec.order === 'h' || rec.order === 'v' ? rec.order : '',
        scale: Number(rec.scale) >= 25 && Number(rec.scale) <= 200 ? Number(rec.scale) : 100,
        margin: Number.isFinite(Number(rec.margin)) && rec.margin !== '' && rec.margin != null && Number(rec.margin) >= 0 && Number(rec.margin) <= 30 ? Number(rec.margin) : ownMg,
        pages: 'all', range: '', color: rec.color !== false, duplex: ['one', 'long', 'short'].includes(rec.duplex) ? rec.duplex : 'one',
        copies: Number(rec.copies) >= 1 && Number(rec.copies) <= 99 ? Number(rec.copies) : 1,
        collate: rec.collate !== false, repeat: rec.repeat === true, sheet: 0, quiet: rec.quiet === true, orderTouched: false,
      };
      const start = pickPrinter(list, { was: rec.printer, roll: isRoll(own) });
      const opt = (v, t, on) => `<option value="${esc(v)}"${on ? ' selected' : ''}>${esc(t)}</option>`;
      const { el, close } = box(`<div class="pd-grid"><div class="pd-left">
        <h3>Print${title ? ' — ' + esc(title) : ''}</h3>
        <label class="pd-lbl">Printer <select class="pd-printer">${list.map((p, i) => `<option value="${i}"${p === start ? ' selected' : ''}>${nameLine(p, true)}</option>`).join('')}</select></label>
        <div class="pd-roll" hidden><b class="pd-rollw"></b> <button type="button" class="link pd-rollbtn"></button></div>
        <div class="pd-note" hidden></div>
        <label class="pd-check"><input class="pd-quiet" type="checkbox"${st.quiet ? ' checked' : ''}> Print straight away next time — no box</label>
        <div class="pd-hint">Nurvo prints straight to this printer with these settings. Settings → Printing brings the box back.</div>
        <label class="pd-lbl">Copies <input class="pd-copies" type="number" min="1" max="99" value="${st.copies}"></label>
        <label class="pd-check"><input class="pd-collate" type="checkbox"${st.collate ? ' checked' : ''}> Collate</label>
        <div class="pd-marks" hidden></div>
        <div class="pd-sec">Pages to print</div>
        <label class="pd-check"><input type="radio" name="pd-pages" value="all" checked> All</label>
        <label class="pd-check"><input type="radio" name="pd-pages" value="current"> Current page</label>
        <label class="pd-check"><input type="radio" name="pd-pages" value="range"> Pages <input class="pd-range" type="text" placeholder="e.g. 1-3, 5"></label>
        <div class="pd-sec">Page sizing &amp; handling</div>
        <label class="pd-lbl">Paper <select class="pd-paper">${PAPERS.map((p) => opt(p.id, p.words, p.id === st.paper)).join('')}</select></label>
        <label class="pd-lbl">Orientation <select class="pd-orient">${opt('auto', 'Auto', st.orient === 'auto')}${opt('portrait', 'Portrait', st.orient === 'portrait')}${opt('landscape', 'Landscape', st.orient === 'landscape')}</select></label>
        <label class="pd-lbl">Pages per sheet <select class="pd-per">${[1, 2, 4, 6, 9, 16].map((n) => opt(n, n, n === st.per)).join('')}</select></label>
        <label class="pd-lbl pd-orderw" title="Which way the pages run on the sheet"><select class="pd-order">${opt('h', 'Horizontal — side by side', false)}${opt('v', 'Vertical — one above the other', false)}</select></label>
        <label class="pd-check pd-repeatw"><input class="pd-repeat" type="checkbox"${st.repeat ? ' checked' : ''}> Repeat it to fill the sheet (original + duplicate)</label>
        <label class="pd-lbl">Scale <input class="pd-scale" type="number" min="25" max="200" step="5" value="${st.scale}"> %</label>
        <label class="pd-lbl">Margins <input class="pd-margin" type="number" min="0" max="30" step="1" value="${st.margin}"> mm</label>
        <label class="pd-lbl">Colour <select class="pd-color">${opt('1', 'Colour', st.color)}${opt('0', 'Black & white', !st.color)}</select></label>
        <label class="pd-lbl">Sides <select class="pd-duplex">${opt('one', 'One side', st.duplex === 'one')}${opt('long', 'Both, long edge', st.duplex === 'long')}${opt('short', 'Both, short edge', st.duplex === 'short')}</select></label>
        <div class="pd-msg" role="status"></div>
        </div><div class="pd-right"><div class="pd-stage"></div>
        <div class="pd-nav"><button type="button" class="pd-prev" title="Previous sheet (←)">‹</button><span class="pd-place"></span><button type="button" class="pd-next" title="Next sheet (→)">›</button></div>
        <div class="pd-summary"></div></div></div>
        <div class="pd-foot"><button type="button" data-close>Cancel</button>
        <button type="button" class="pd-system" title="The Windows / Edge print box, with every option it has">System dialog…</button>
        <button type="button" class="pd-pdf">Save as PDF…</button>
        <button type="button" class="pd-print primary">${icon()}Print  (Enter)</button></div>`, () => answer('cancel'));
      const $ = (s) => el.querySelector(s);
      measureBox = document.createElement('div');
      measureBox.className = 'pd-measure';
      measureBox.style.cssText = 'position:absolute;left:-20000px;top:0';
      measureBox.innerHTML = html;
      document.body.appendChild(measureBox);
      let g = null, pages = [], selected = [];

      const chosen = () => list[Number($('.pd-printer').value)];
      function notes() {
        const p = chosen();
        const n = $('.pd-note');
        n.hidden = !(p && isFilePrinter(p));
        n.textContent = n.hidden ? '' : fileWords(p.name, list);
        const offer = p && isRollPrinter(p) && !isRoll(own) && typeof rebuildRoll === 'function';
        $('.pd-roll').hidden = !offer;
        if (offer) {
          const mm = rollOf(p.paperMm) === 'roll58' ? 58 : 80;
          $('.pd-rollw').textContent = `${p.name} takes ${Math.round(p.paperMm)} mm paper.`;
          $('.pd-rollbtn').textContent = `Print the ${mm} mm slip instead`;
        }
      }
      function read() {
        let c = Math.round(Number($('.pd-copies').value));
        st.copies = Number.isFinite(c) ? Math.min(99, Math.max(1, c)) : 1;
        st.collate = $('.pd-collate').checked;
        st.pages = (el.querySelector('input[name="pd-pages"]:checked') || {}).value || 'all';
        st.range = $('.pd-range').value;
        const was = byId(st.paper);
        st.paper = $('.pd-paper').value;
        if (isRoll(was) !== isRoll(byId(st.paper))) {
          st.margin = isRoll(byId(st.paper)) ? 3 : ownMg;
          $('.pd-margin').value = st.margin;
        } else {
          const mg = Number($('.pd-margin').value);
          st.margin = Number.isFinite(mg) ? Math.min(30, Math.max(0, mg)) : st.margin;
        }
        st.orient = $('.pd-orient').value;
        st.per = Number($('.pd-per').value) || 1;
        if (st.orderTouched) st.order = $('.pd-order').value;
        st.repeat = $('.pd-repeat').checked;
        const sc = Number($('.pd-scale').value);
        st.scale = Number.isFinite(sc) && $('.pd-scale').value !== '' ? Math.min(200, Math.max(25, sc)) : 100;
        st.color = $('.pd-color').value === '1';
        st.duplex = $('.pd-duplex').value;
        st.quiet = $('.pd-quiet').checked;
        notes();
      }
      function layout() {
        g = geometry(st, own, measureBox);
        measureBox.style.width = Math.max(60, g.contentW / g.scale) + 'px';
        fill(measureBox, { width: Math.max(60, g.contentW / g.scale), height: g.roll ? 0 : g.contentH / g.scale });
        if (g.roll) g = geometry(st, own, measureBox);
        pages = paginate(measureBox, g.roll ? 0 : g.contentH / g.scale);
        const count = pages.length;
        let msg = '';
        if (st.pages === 'current') selected = [Math.min(count, st.sheet * g.per + 1) - 1];
        else if (st.pages === 'range') {
          const set = ranges(st.range, count);
          if (!set) { selected = pages.map((_, i) => i); if (st.range.trim()) msg = 'Pages: numbers and ranges only, like 1-3, 5.'; }
          else { selected = Array.from(set).sort((a, b) => a - b).map((n) => n - 1); if (!selected.length) msg = 'No page in that range.'; }
        } else selected = pages.map((_, i) => i);
        g.count = count;
        g.short = g.per > 1 && selected.length < g.per;
        g.sheets = g.short && st.repeat ? 1 : Math.max(1, Math.ceil(selected.length / g.per));
        st.sheet = Math.min(st.sheet, g.sheets - 1);
        draw();
        $('.pd-place').textContent = g.sheets > 1 ? `Sheet ${st.sheet + 1} of ${g.sheets}` : count === 1 ? '1 page' : `${count} pages`;
        $('.pd-prev').disabled = st.sheet <= 0;
        $('.pd-next').disabled = st.sheet >= g.sheets - 1;
        $('.pd-msg').textContent = msg;
        const bits = [`${g.sheets} ${g.sheets === 1 ? 'sheet' : 'sheets'}`,
          `${count} ${count === 1 ? 'page' : 'pages'}` + (selected.length !== count ? ` (${selected.length} to print)` : ''),
          g.roll ? g.p.words : `${g.p.id} ${g.sheetLand ? 'landscape' : 'portrait'}`];
        if (g.per > 1) bits.push(`${g.per} per sheet` + (g.short ? (st.repeat ? ', repeated' : ', the rest of the sheet empty') : ''));
        if (st.scale !== 100) bits.push(`${st.scale}%`);
        if (st.copies > 1) bits.push(`${st.copies} copies`);
        $('.pd-summary').textContent = bits.join(' · ');
        ['.pd-per', '.pd-order', '.pd-orient'].forEach((s) => { $(s).disabled = g.roll; });
        $('.pd-orderw').hidden = g.per === 1;
        $('.pd-order').value = g.order;
        $('.pd-repeatw').hidden = !g.short;
        const marks = Array.from(new Set(Array.from(measureBox.querySelectorAll('.p-copy')).map((m) => m.textContent.trim()).filter(Boolean)));
        const mk = $('.pd-marks');
        mk.hidden = marks.length < 2;
        if (marks.length >= 2) {
          const names = marks.map((m) => m.split(/for/i)[0].trim().toLowerCase()).join(', ');
          mk.textContent = st.copies > 1
            ? `The invoice design already prints ${marks.length} — ${names} — so this asks for ${marks.length * st.copies} in all.`
            : `The invoice design already prints ${marks.length} — ${names}. This box would print all of them again.`;
        }
      }
      const inkH = (pg) => (g.roll ? pg.bottom - pg.top : Math.min(pg.bottom - pg.top, g.contentH / g.scale) * g.scale);
      function sheetMarkup(sheetNo, fit, cls) {
        const slots = slotsOf(g);
        const mmPx = PX_MM * fit;
        let out = `<div class="${cls.sheet}" style="position:relative;width:${g.sheetWmm * mmPx}px;height:${g.sheetHmm * mmPx}px;${st.color ? '' : 'filter:grayscale(1);'}">`;
        slots.forEach((sl, k) => {
          let pos = sheetNo * g.per + k;
          if (st.repeat && g.short && selected.length) pos %= selected.length;
          const idx = selected[pos];
          const w = g.pageWmm * mmPx * sl.s, hh = g.pageHmm * mmPx * sl.s;
          const place = `position:absolute;left:${sl.x * mmPx}px;top:${sl.y * mmPx}px;width:${w}px;height:${hh}px;`;
          if (idx == null) { out += `<div class="${cls.slot} pd-empty" style="${place}"></div>`; return; }
          const pg = pages[idx];
          const k2 = sl.s * fit;
          out += `<div class="${cls.slot}" style="${place}"><div class="${cls.clip}" style="position:absolute;overflow:hidden;left:${g.mg * PX_MM * k2}px;top:${(g.roll ? 0 : g.mg) * PX_MM * k2}px;width:${g.contentW * k2}px;height:${inkH(pg) * k2}px">`
            + `<div class="${cls.ink}" style="transform-origin:0 0;transform:scale(${g.scale * k2});position:absolute;top:${-pg.top * g.scale * k2}px;width:${g.contentW / g.scale}px">${measureBox.innerHTML}</div></div>`
            + (cls.num ? `<span class="pd-num">${idx + 1}</span>` : '') + '</div>';
        });
        return out + '</div>';
      }
      function draw() {
        const stage = $('.pd-stage');
        const sw = Math.max(240, stage.clientWidth || 460) - 24, sh = Math.max(240, stage.clientHeight || 560) - 24;
        const fit = Math.min(1.2, sw / (g.sheetWmm * PX_MM), sh / (g.sheetHmm * PX_MM));
        stage.innerHTML = sheetMarkup(st.sheet, fit, { sheet: 'pd-sheet', slot: 'pd-slot', clip: 'pd-clip', ink: 'pd-ink', num: true });
      }
      const built = () => g.per > 1 && selected.length > 0;
      function opts(pdfPath) {
        read(); layout();
        const p = chosen();
        const base = { printer: p ? p.name : '', copies: st.copies, collate: st.collate, landscape: g.sheetLand, color: st.color, duplex: st.duplex };
        const o = built()
          ? { ...base, pageWidthIn: g.p.width / 25.4, pageHeightIn: g.p.height / 25.4, marginIn: 0, scale: 1, pageRanges: '', pagesPerSide: 1 }
          : { ...base, pageWidthIn: g.p.width / 25.4, pageHeightIn: (g.roll ? g.pageHmm : g.p.height) / 25.4, marginIn: g.mg / 25.4,
            ...(g.roll ? { marginTopIn: 0, marginBottomIn: 0 } : {}), scale: g.scale,
            pageRanges: selected.length === g.count ? '' : rangeWord(selected.map((i) => i + 1)), pagesPerSide: 1 };
        if (pdfPath) o.pdfPath = pdfPath;
        return o;
      }
      async function putSheet() {
        if (!built()) {
          if (g.roll) remount(html, { size, margin });
          else {
            const root = remount(html, { size: g.p.id + (g.pageLand ? ' landscape' : ''), margin: g.mg + 'mm', ...(g.scale === 1 ? {} : { width: 0 }) });
            await frames();
            fill(root, { width: g.contentW / g.scale, height: g.contentH / g.scale });
          }
          return;
        }
        let out = '<div class="pd-out">';
        for (let s = 0; s < g.sheets; s++) out += sheetMarkup(s, 1, { sheet: 'pd-osheet', slot: 'pd-oslot', clip: 'pd-oclip', ink: 'pd-oink' });
        remount(out + '</div>', { size: `${(Math.round((g.sheetLand ? Math.max(g.p.width, g.p.height) : g.sheetWmm) * 100) / 100)}mm ${(Math.round((g.sheetLand ? Math.min(g.p.width, g.p.height) : g.sheetHmm) * 100) / 100)}mm`, margin: '0mm' });
        await frames();
      }
      const keep = (p) => remember(kind, { printer: p ? p.name : '', color: st.color, duplex: st.duplex, paper: st.paper, orient: st.orient, per: st.per, order: st.orderTouched ? st.order : (rec.order || ''), scale: st.scale, margin: st.margin, copies: st.copies, collate: st.collate, repeat: st.repeat, quiet: st.quiet });
      const buttons = (on) => el.querySelectorAll('.pd-foot button').forEach((b) => { b.disabled = !on; });

      $('.pd-print').addEventListener('click', async () => {
        const o = opts();
        if (!selected.length) { $('.pd-msg').textContent = 'Nothing to print — pick at least one page.'; return; }
        keep(chosen());
        buttons(false);
        $('.pd-msg').textContent = `Printing on ${o.printer}…`;
        await putSheet();
        const r = await job(o);
        if (r.ok) { answer('printed'); close(); return; }
        buttons(true);
        $('.pd-msg').textContent = words(r);
      });
      $('.pd-pdf').addEventListener('click', async () => {
        let path;
        try { path = await h.invoke('print_pdf_path', { name: fileName(title) }); } catch (e) { $('.pd-msg').textContent = errText(e); return; }
        if (!path) return;
        const o = opts(path);
        $('.pd-msg').textContent = built() ? 'Writing the PDF — the sheets as they are shown…' : 'Writing the PDF…';
        buttons(false);
        await putSheet();
        const r = await job(o);
        buttons(true);
        if (r.ok) {
          answer('saved'); close();
          say(`Saved — ${path}`);
          Promise.resolve(h.invoke('reveal_saved', { path })).catch(() => {});
          return;
        }
        $('.pd-msg').textContent = words(r);
      });
      $('.pd-rollbtn').addEventListener('click', () => {
        read();
        const p = chosen();
        keep(p);
        remember('roll', { printer: p.name });
        answer({ how: 'roll', mm: rollOf(p.paperMm) === 'roll58' ? 58 : 80, printer: p.name });
        close();
      });
      $('.pd-system').addEventListener('click', () => { answer('system'); close(); });
      $('.pd-prev').addEventListener('click', () => { st.sheet = Math.max(0, st.sheet - 1); layout(); });
      $('.pd-next').addEventListener('click', () => { st.sheet += 1; layout(); });
      $('.pd-range').addEventListener('input', () => { el.querySelector('input[name="pd-pages"][value="range"]').checked = true; });
      $('.pd-order').addEventListener('change', () => { st.orderTouched = true; });
      el.querySelectorAll('select, input').forEach((c) => c.addEventListener(c.type === 'text' || c.type === 'number' ? 'input' : 'change', () => { read(); layout(); }));
      enterPrints(el, $('.pd-print'));
      el.addEventListener('keydown', (e) => {
        const tag = (e.target.tagName || '').toLowerCase();
        if (tag === 'input' || tag === 'select' || tag === 'textarea') return;
        if (e.key === 'ArrowLeft') { e.preventDefault(); $('.pd-prev').click(); }
        if (e.key === 'ArrowRight') { e.preventDefault(); $('.pd-next').click(); }
      });
      measureBox.querySelectorAll('img').forEach((i) => { if (!i.complete) i.addEventListener('load', () => { if (!answered) layout(); }); });
      read(); layout();
      requestAnimationFrame(() => { if (answered) return; read(); layout(); $('.pd-print').focus(); });
    });
  }

  return {
    PAPERS, FILE_PRINTER, DOT_NAME, sheet, direct, savePdf, toPdfBytes, paper, printers, settingsFor, setQuiet,
    rollOf, isRollPrinter, isFilePrinter, pickPrinter, rollMode, setRollMode, rollDots, setRollDots, dotPrefs, setDot,
    dotTest, dotGuess, dialog, defaultWords, nameLine,
    waiting: () => (pending ? 1 : 0),
    _paginate: paginate, _ranges: ranges, _rangeWord: rangeWord, _plan: planOf, _fill: fill, _fit: fitPage, _box: boxOf, _mount: mount,
    _setMeasure: (fn) => { measure = typeof fn === 'function' ? fn : (el) => el.getBoundingClientRect(); },
    _geometry: geometry, _slots: slotsOf, _job: job,
  };
})();
