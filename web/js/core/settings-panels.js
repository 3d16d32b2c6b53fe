// The settings screen's pictures, live preview and panels that are not
// settings: numbering, the printer, the national list, deleting all data.
(() => {
  const _in = Settings._in;
  const {
    BLOCK_NAMES, LABELS, PIECE_COLOURS, SAMPLE, SIZES, api, billing, clone, escHtml, get, indian,
    isStaff, moveBlock, neighbour, paperBadge, plural, redraw, refreshPreview, screenState, set,
    setLabel, setStyle, shop, store, styleOf, text, toast,
  } = _in;

  // ---- Pictures: shrunk before they are kept in this computer's small store.
  async function takePicture(key, file) {
    if (!file) return;
    if (!/^image\//i.test(file.type || '')) { toast('That is not a picture', true); return; }
    try {
      const r = await neighbour('Img').compress(file, { maxDim: 640, maxBytes: 120 * 1024 });
      set(key, r.dataUrl);
      if (r.from > 1.5 * r.to) toast(`Picture made smaller — ${Math.round(r.from / 1024)} KB to ${Math.round(r.to / 1024)} KB`);
      redraw();
    } catch (e) {
      toast((e && e.message) || 'Could not read that picture', true);
    }
  }

  function signaturePad(key) {
    const B = billing();
    if (!B) return;
    const W = 1000, H = 320;
    B.modal('<h3>Sign here</h3><p class="sub">Draw with the mouse, or a finger on a touchscreen.</p>'
      + `<canvas class="set-pad" width="${W}" height="${H}" data-pad></canvas><div class="modal-error" data-say hidden></div>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-pad-clear>Clear</button>'
      + '<button type="button" class="ghost" data-pad-cancel>Cancel</button><button type="button" class="primary" data-pad-use>Use this signature</button></div>',
    (back, close) => {
      const cv = back.querySelector('[data-pad]');
      const cx = cv.getContext('2d');
      cx.lineWidth = 3.5; cx.lineCap = 'round'; cx.lineJoin = 'round'; cx.strokeStyle = '#111'; cx.fillStyle = '#111';
      let down = false;
      const at = (e) => { const r = cv.getBoundingClientRect(); return [(e.clientX - r.left) * (W / r.width), (e.clientY - r.top) * (H / r.height)]; };
      cv.addEventListener('pointerdown', (e) => {
        down = true;
        const [x, y] = at(e);
        cx.beginPath(); cx.arc(x, y, 1.75, 0, Math.PI * 2); cx.fill();
        cx.beginPath(); cx.moveTo(x, y);
        try { cv.setPointerCapture(e.pointerId); } catch { /* a synthetic pointer */ }
      });
      cv.addEventListener('pointermove', (e) => { if (!down) return; const [x, y] = at(e); cx.lineTo(x, y); cx.stroke(); });
      const up = () => { down = false; };
      cv.addEventListener('pointerup', up);
      cv.addEventListener('pointerleave', up);
      back.querySelector('[data-pad-clear]').addEventListener('click', () => cx.clearRect(0, 0, W, H));
      back.querySelector('[data-pad-cancel]').addEventListener('click', () => close());
      back.querySelector('[data-pad-use]').addEventListener('click', () => {
        const url = trimmedInk(cv);
        if (!url) { toast('Nothing drawn yet', true); return; }
        set(key, url);
        close();
        redraw();
      });
    });
  }
  // The drawing cut to its ink with an 8-unit margin, on a transparent ground.
  function trimmedInk(cv) {
    const { width: w, height: h } = cv;
    const px = cv.getContext('2d').getImageData(0, 0, w, h).data;
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (px[(y * w + x) * 4 + 3] === 0) continue;
        if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
      }
    }
    if (x1 < 0) return '';
    x0 = Math.max(0, x0 - 8); y0 = Math.max(0, y0 - 8); x1 = Math.min(w - 1, x1 + 8); y1 = Math.min(h - 1, y1 + 8);
    const out = document.createElement('canvas');
    out.width = x1 - x0 + 1; out.height = y1 - y0 + 1;
    out.getContext('2d').drawImage(cv, x0, y0, out.width, out.height, 0, 0, out.width, out.height);
    return out.toDataURL('image/png');
  }

  // ---- The live preview.
  function drawPreview(el) {
    const box = el.querySelector('[data-paper-box]');
    const badge = el.querySelector('[data-badge]');
    if (badge) badge.textContent = paperBadge();
    const R = neighbour('Receipt');
    if (!box || !R) return;
    let html;
    try { html = R.html(clone(SAMPLE)); } catch (e) { console.error(e); box.textContent = 'The preview could not be drawn.'; return; }
    // Drawn at the paper's own width, then scaled to the box, so the layout is the printed one.
    const p = text(get('paper'));
    const wide = { a5: '148mm', letter: '216mm', thermal: '80mm', thermal58: '58mm' }[p]
      || (get('invLandscape') === true ? '297mm' : '210mm');
    box.innerHTML = `<div class="set-sheet" style="width:${wide}">${String(html).replace(/ id="paper"/g, '')}</div>`;
    const sheet = box.firstElementChild;
    const room = box.clientWidth - 4;
    if (room > 0 && sheet.offsetWidth > room) sheet.style.zoom = String(room / sheet.offsetWidth);
    wireCaptions(box);
    wirePieces(el, box);
    wireBlocks(box);
  }

  function wireCaptions(box) {
    for (const span of box.querySelectorAll('[data-lbl]')) {
      const key = span.getAttribute('data-lbl');
      span.contentEditable = 'true';
      span.spellcheck = false;
      span.title = 'Click to retype it, or to change its size and colour';
      let was = span.textContent;
      span.addEventListener('focus', () => { was = span.textContent; });
      span.addEventListener('keydown', (e) => {
        e.stopPropagation();
        if (e.key === 'Enter') { e.preventDefault(); span.blur(); }
        else if (e.key === 'Escape') { e.preventDefault(); span.textContent = was; span.blur(); }
      });
      span.addEventListener('blur', () => {
        const now = span.textContent.replace(/\s+/g, ' ').trim();
        if (now === was.replace(/\s+/g, ' ').trim()) return;
        setLabel(key, now);
        refreshPreview();
      });
    }
  }

  function pieceName(key) {
    if (BLOCK_NAMES[key]) return BLOCK_NAMES[key];
    if (Object.prototype.hasOwnProperty.call(LABELS, key)) return LABELS[key];
    return key;
  }
  function wirePieces(el, box) {
    const tools = el.querySelector('[data-tools]');
    const show = () => {
      box.querySelectorAll('.set-picked').forEach((p) => p.classList.remove('set-picked'));
      const key = screenState.picked;
      const target = key && box.querySelector(`[data-sty="${CSS.escape(key)}"]`);
      if (!target) { tools.hidden = true; tools.innerHTML = ''; return; }
      target.classList.add('set-picked');
      const st = styleOf(key);
      const logo = key === 'logo';
      const sizeWord = logo ? `${Number(st.width) || 130}px` : `${Number(st.size) || 100}%`;
      tools.hidden = false;
      tools.innerHTML = `<b>${escHtml(pieceName(key))}</b> <button type="button" data-t="down">A−</button> <span>${sizeWord}</span> <button type="button" data-t="up">A+</button>`
        + (logo ? '' : ' <button type="button" data-t="bold"><b>B</b></button> ' + PIECE_COLOURS.map((c) =>
          `<button type="button" class="set-swatch${(st.color || '') === c ? ' on' : ''}" data-t="colour" data-c="${c}"`
          + `${c ? ` style="background:${c}"` : ' title="Same as the rest of the bill"'}></button>`).join(''))
        + ' <button type="button" data-t="reset" title="Back to normal">Reset</button>';
    };
    for (const p of box.querySelectorAll('[data-sty]')) {
      if (!p.title) p.title = 'Click to change its size and colour';
      p.addEventListener('mousedown', (e) => { e.stopPropagation(); screenState.picked = p.getAttribute('data-sty'); show(); });
    }
    box.addEventListener('mousedown', () => { screenState.picked = null; show(); });
    tools.onclick = (e) => {
      const b = e.target.closest('[data-t]');
      const key = screenState.picked;
      if (!b || !key) return;
      const st = styleOf(key);
      const t = b.getAttribute('data-t');
      if (key === 'logo' && (t === 'up' || t === 'down')) {
        const w = Math.min(420, Math.max(40, (Number(st.width) || 130) + (t === 'up' ? 15 : -15)));
        setStyle(key, { width: w });
      } else if (t === 'up' || t === 'down') {
        const now = SIZES.includes(Number(st.size)) ? Number(st.size) : 100;
        const at = SIZES.indexOf(now) + (t === 'up' ? 1 : -1);
        const next = SIZES[Math.min(SIZES.length - 1, Math.max(0, at))];
        setStyle(key, { size: next === 100 ? null : next });
      } else if (t === 'bold') setStyle(key, { bold: st.bold !== true });
      else if (t === 'colour') setStyle(key, { color: b.getAttribute('data-c') || null });
      else if (t === 'reset') setStyle(key, { size: null, color: null, bold: null, width: null });
      refreshPreview();
    };
    show();
  }

  function wireBlocks(box) {
    let carried = null;
    const zones = Array.from(box.querySelectorAll('[data-zone]'));
    for (const z of zones) if (!z.querySelector('[data-block]')) z.innerHTML = '<span class="set-drop-here">drop here</span>';
    for (const b of box.querySelectorAll('[data-block]')) {
      const grip = document.createElement('span');
      grip.className = 'set-grip';
      grip.textContent = '⠿';
      grip.title = 'Drag to move this';
      grip.draggable = true;
      b.prepend(grip);
      grip.addEventListener('dragstart', (e) => { carried = b.getAttribute('data-block'); e.dataTransfer.setData('text/plain', carried); });
      grip.addEventListener('dragend', () => { carried = null; clearLit(); });
    }
    const clearLit = () => box.querySelectorAll('.set-lit, .set-mark').forEach((x) => (x.classList.contains('set-mark') ? x.remove() : x.classList.remove('set-lit')));
    const placeIn = (zone, y) => {
      const blocks = Array.from(zone.querySelectorAll(':scope > [data-block]')).filter((b) => b.getAttribute('data-block') !== carried);
      const at = blocks.findIndex((b) => b.getBoundingClientRect().bottom > y);
      return { blocks, at: at < 0 ? blocks.length : at };
    };
    for (const z of zones) {
      z.addEventListener('dragover', (e) => {
        if (!carried) return;
        e.preventDefault();
        clearLit();
        z.classList.add('set-lit');
        const { blocks, at } = placeIn(z, e.clientY);
        const mark = document.createElement('div');
        mark.className = 'set-mark';
        if (blocks[at]) z.insertBefore(mark, blocks[at]); else z.appendChild(mark);
      });
      z.addEventListener('drop', (e) => {
        if (!carried) return;
        e.preventDefault();
        const { at } = placeIn(z, e.clientY);
        const block = carried;
        carried = null;
        clearLit();
        moveBlock(block, z.getAttribute('data-zone'), at);
        refreshPreview();
      });
    }
  }

  // ---- Panels that are not settings.
  // Settles once every panel has drawn what it read.
  function fillPanels(el) {
    const drawn = [];
    for (const p of el.querySelectorAll('[data-panel]')) {
      const name = p.getAttribute('data-panel');
      try {
        const r = PANELS[name] ? PANELS[name](p) : null;
        if (r && typeof r.catch === 'function') drawn.push(r.catch((e) => console.error(e)));
      } catch (e) { console.error(e); }
    }
    for (const p of el.querySelectorAll('[data-numbers]')) drawn.push(numbersPanel(p, p.getAttribute('data-numbers')));
    return Promise.all(drawn);
  }
  const elsewhere = (name, method) => (p) => {
    const C = neighbour(name);
    if (C && typeof C[method] === 'function') return C[method](p);
    p.innerHTML = '<p class="set-hint">Not in this build.</p>';
    return null;
  };
  const PANELS = {
    series: elsewhere('Series', 'page'),
    docSeries: elsewhere('DocSeries', 'page'),
    look: elsewhere('Theme', 'page'),
    businesses: elsewhere('Companies', 'page'),
    lock: elsewhere('LockPage', 'draw'),
    phonepe: (p) => {
      p.id = 's-phonepe';
      p.classList.add('s-phonepe');
      p.textContent = 'Checking…';
      return elsewhere('PhonePe', 'draw')(p);
    },
    whatsapp: (p) => {
      p.id = 's-whatsapp';
      const W = neighbour('WaWeb');
      if (W && typeof W.draw === 'function') return W.draw(p, { heading: false });
      return elsewhere('WaWeb', 'draw')(p);
    },
    printer: (p) => printerPanel(p),
    master: (p) => masterPanel(p),
    data: (p) => dataPanel(p),
  };

  // The bill and purchase number of the main series, read once and held.
  function numbersPanel(p, which) {
    const st = screenState.numbers[which];
    const path = which === 'bill' ? '/invoices/number-settings' : '/purchases/number-settings';
    const word = which === 'bill' ? 'bill' : 'purchase';
    const paint = () => {
      if (!p.isConnected) return;
      if (st.state === 'reading') { p.innerHTML = `<p class="set-hint">${which === 'bill' ? "Reading the shop's series…" : "Reading the shop's purchase series…"}</p>`; return; }
      if (st.state === 'failed') {
        p.innerHTML = '<p class="set-hint">Could not read it — the line may be down. <a href="#" data-again>Try again</a></p>';
        p.querySelector('[data-again]').addEventListener('click', (e) => { e.preventDefault(); st.state = 'none'; numbersPanel(p, which); });
        return;
      }
      const c = st.value;
      const preview = (prefix, pad, next) => prefix + String(Math.max(1, next)).padStart(Math.max(0, pad), '0');
      p.innerHTML = `<label>Starts with<input data-n="prefix" maxlength="20" placeholder="${which === 'bill' ? 'INV' : 'PUR'}" value="${escHtml(c.prefix)}"></label>`
        + `<label>Digits<input data-n="pad" type="number" min="0" max="10" value="${escHtml(c.pad)}"></label>`
        + `<label>Next number<input data-n="next" type="number" min="1" value="${escHtml(c.next)}"></label>`
        + `<p class="set-hint" data-n-say>The next ${word} will be ${escHtml(preview(c.prefix, c.pad, c.next))}.${st.saved ? ' Saved.' : ''}</p>`;
      for (const input of p.querySelectorAll('[data-n]')) {
        input.addEventListener('change', async () => {
          const k = input.getAttribute('data-n');
          const body = { prefix: String(p.querySelector('[data-n="prefix"]').value).trim().slice(0, 20),
            pad: Math.min(10, Math.max(0, Math.floor(Number(p.querySelector('[data-n="pad"]').value) || 0))),
            next: Math.max(1, Math.floor(Number(p.querySelector('[data-n="next"]').value) || 1)) };
          if (String(body[k]) === String(c[k])) return;
          try {
            const got = await api().request(path, { method: 'PUT', body });
            st.value = { prefix: text(got && got.prefix) || body.prefix, pad: Number(got && got.pad) >= 0 ? Number(got.pad) : body.pad,
              next: Number(got && got.next) >= 1 ? Number(got.next) : body.next };
            st.saved = true;
            paint();
          } catch (e) {
            const words = text(e && e.message);
            if (/permission|owner/i.test(words)) toast(`Only the owner can change the ${word} number`, true);
            else toast(`Could not save the ${word} number — ${e && e.offline ? 'the line is down' : words || 'the line is down'}`, true);
            st.state = 'none';
            numbersPanel(p, which);
          }
        });
      }
    };
    if (st.state === 'none') {
      st.state = 'reading';
      st.saved = false;
      paint();
      const a = api();
      return Promise.resolve(a ? a.request(path) : Promise.reject(new Error('no service'))).then((got) => {
        st.value = { prefix: got && typeof got.prefix === 'string' ? got.prefix : (which === 'bill' ? 'INV' : 'PUR'),
          pad: Number.isFinite(Number(got && got.pad)) && got.pad !== undefined ? Number(got.pad) : 4,
          next: Number(got && got.next) >= 1 ? Number(got.next) : 1 };
        st.state = 'read';
      }, () => { st.state = 'failed'; }).then(() => {
        const again = screenState.el && screenState.el.querySelector(`[data-numbers="${which}"]`);
        if (again) { p = again; paint(); }
      });
    }
    paint();
    return null;
  }

  // ---- The printer on this computer.
  async function printerPanel(p) {
    const P = neighbour('Printer');
    const head = '<h4>The printer on this computer</h4><p class="set-hint">Nurvo sends the bill straight to it. The paper it is set to decides whether a bill prints as a page or as a slip.</p>';
    const hasHost = !!(globalThis.Native && typeof globalThis.Native.invoke === 'function');
    if (!P || !hasHost) { p.innerHTML = head + '<p>This build hands the bill to the system print box.</p>'; return; }
    const list = await P.printers();
    if (!p.isConnected) return;
    if (!list.length) { p.innerHTML = head + '<p>This build hands the bill to the system print box — every option is in there.</p>'; return; }
    const paper = text(get('paper'));
    const size = paper === 'thermal' ? '80mm auto' : paper === 'thermal58' ? '58mm auto' : 'A4';
    const roll = size !== 'A4';
    const chosen = P.settingsFor(size);
    const use = P.pickPrinter(list, { was: chosen.printer, roll });
    const rollPrinter = list.find(P.isRollPrinter);
    const out = [head];
    if (use && P.isFilePrinter(use)) {
      out.push(`<p>No printer is set up in Windows on this computer — only ${escHtml(use.name)}, which makes a file, not paper. Install your printer's driver (from its box or its maker's website); it shows here after that.</p>`);
    } else if (use) {
      out.push(`<p>Nurvo prints on ${escHtml(use.name)}${Number(use.paperMm) > 0 ? ` — its paper is ${Math.round(Number(use.paperMm))} mm wide` : ''}.</p>`);
    }
    if (rollPrinter && !roll) {
      out.push(`<p>${escHtml(rollPrinter.name)} takes ${Math.round(Number(rollPrinter.paperMm))} mm paper. Set Paper size on the Invoice design page to the roll, or the bill prints as a page and the roll feeds out blank.</p>`);
    }
    out.push(`<label class="set-check"><input type="checkbox" data-pr="ask"${chosen.quiet ? '' : ' checked'}> Ask before printing — show the print box</label>`);
    if (roll) {
      out.push(`<label>A slip goes<select data-pr="mode"><option value="raw"${P.rollMode() === 'raw' ? ' selected' : ''}>straight to the printer as a picture (ESC/POS) — recommended</option>`
        + `<option value="driver"${P.rollMode() === 'driver' ? ' selected' : ''}>through the Windows printer driver, as a page</option></select></label>`);
      out.push(`<label>Dots across the roll<select data-pr="dots">${[[0, 'as the paper says — 576 for 80 mm, 384 for 58 mm'], [576, '576'], [512, '512 — some 80 mm printers'], [384, '384']]
        .map(([v, c]) => `<option value="${v}"${P.rollDots() === v ? ' selected' : ''}>${c}</option>`).join('')}</select></label>`);
    }
    out.push('<button type="button" class="ghost" data-pr="test">Test print</button>');
    if (text(get('invTemplate')) === 'dotmatrix') {
      const guess = P.dotGuess(list);
      const prefs = P.dotPrefs();
      out.push('<p>Dot matrix bills go to the printer as text, in its own letters.</p>'
        + `<label>Dot matrix bills print on<select data-pr="dot">${list.map((x) => `<option${guess && guess.name === x.name ? ' selected' : ''}>${escHtml(x.name)}${x.isDefault ? ` (${Printer.defaultWords()})` : ''}</option>`).join('')}</select></label>`
        + `<label class="set-check"><input type="checkbox" data-pr="dotask"${prefs.quiet ? '' : ' checked'}> Ask before printing a dot matrix bill — show the box</label>`
        + '<button type="button" class="ghost" data-pr="dottest">Dot matrix test — a ruler of 80 letters</button>');
    }
    p.innerHTML = out.join('');
    const q = (k) => p.querySelector(`[data-pr="${k}"]`);
    q('ask').addEventListener('change', () => P.setQuiet(size, !q('ask').checked));
    if (q('mode')) q('mode').addEventListener('change', () => P.setRollMode(q('mode').value));
    if (q('dots')) q('dots').addEventListener('change', () => P.setRollDots(Number(q('dots').value)));
    if (q('dot')) q('dot').addEventListener('change', () => P.setDot({ printer: list[q('dot').selectedIndex].name }));
    if (q('dotask')) q('dotask').addEventListener('change', () => P.setDot({ quiet: !q('dotask').checked }));
    if (q('dottest')) {
      q('dottest').addEventListener('click', async () => {
        const r = await P.dotTest(list[q('dot').selectedIndex].name, shop());
        toast(r.ok ? 'Sent. Every digit of the ruler, 1 to 0, eight times, should be on the paper.' : r.message, !r.ok);
      });
    }
    q('test').addEventListener('click', () => {
      const name = shop().shopName || 'Nurvo';
      const when = new Date().toLocaleString('en-IN');
      const cls = roll ? `paper p-thermal${paper === 'thermal58' ? ' p-thermal58' : ''}` : 'paper p-a4';
      const html = `<div class="${cls}"><h2>${escHtml(name)}</h2><h3>TEST PRINT</h3><table>`
        + `<tr><th>Printer</th><td>${escHtml(use ? use.name : '')}</td></tr><tr><th>Paper</th><td>${escHtml(roll ? size.replace(' auto', '') : 'A4')}</td></tr>`
        + `<tr><th>When</th><td>${escHtml(when)}</td></tr></table>`
        + '<p>If this slip is the full width of the paper and nothing is cut off, bills will print the same.</p></div>';
      P.sheet(html, { title: 'Test print', size, margin: roll ? '3mm' : '10mm' });
    });
  }

  // ---- The national medicine list on this computer.
  async function masterPanel(p) {
    const M = neighbour('Master');
    const head = '<h4>The medicine list on this computer</h4><p class="set-hint">Every medicine sold in India, searched here rather than on the server — instant, private, and it works with the line down.</p>';
    if (!M) { p.innerHTML = head; return; }
    const n = await M.count();
    if (!p.isConnected) return;
    let body;
    if (!n) body = '<p>Not on this computer yet — searches go to the server.</p><button type="button" class="primary" data-m="install">Keep it on this computer (9 MB)</button>';
    else if (M.stale()) {
      body = `<p>${indian(n)} medicines on this computer. A newer list is available — 3,30,207 medicines, with pictures for the commonest ones and a note of which need a prescription.</p>`
        + '<button type="button" class="primary" data-m="install">Update the list (9 MB)</button> <button type="button" class="ghost" data-m="forget">Remove it</button>';
    } else body = `<p>${indian(n)} medicines, searched on this computer. Nothing leaves it, and it works with the line down.</p><button type="button" class="ghost" data-m="forget">Remove it</button>`;
    p.innerHTML = head + body + '<div class="set-progress" data-m-progress hidden><span data-m-words></span><div class="set-bar"><i data-m-bar></i></div></div>';
    const inst = p.querySelector('[data-m="install"]');
    const forgetBtn = p.querySelector('[data-m="forget"]');
    if (forgetBtn) forgetBtn.addEventListener('click', async () => { await M.forget(); masterPanel(p); });
    if (inst) {
      inst.addEventListener('click', async () => {
        const box = p.querySelector('[data-m-progress]');
        const words = p.querySelector('[data-m-words]');
        const bar = p.querySelector('[data-m-bar]');
        box.hidden = false;
        inst.disabled = true;
        words.textContent = 'Unpacking…';
        bar.style.width = '5%';
        try {
          await M.install(({ phase, done, total }) => {
            if (phase !== 'storing' || !total) return;
            words.textContent = `${indian(done)} of ${indian(total)}…`;
            bar.style.width = Math.round((done / total) * 100) + '%';
          });
          await masterPanel(p);
          toast('The medicine list is on this computer now');
        } catch (e) {
          words.textContent = text(e && e.message) || 'Could not unpack the list';
          inst.disabled = false;
        }
      });
    }
  }

  // ---- Delete all data.
  const FORGET_KEYS = ['ph_purchase_draft', 'ph_bill_series', 'ph_sold_counts_v1', 'ph_refill_done', 'nv_scan_aliases_v1',
    'ph_report_hist_item', 'ph_outbox_ids'];
  // Emptied, not deleted: the queue keeps connections open, and a deletion would
  // wait for them and let bills made before the reset survive into the fresh shop.
  function emptyDatabase(name) {
    return new Promise((resolve) => {
      let done = false;
      const finish = (v) => { if (!done) { done = true; clearTimeout(timer); resolve(v); } };
      const timer = setTimeout(() => finish(false), 3000);
      let req;
      try { req = globalThis.indexedDB.open(name); } catch { finish(false); return; }
      req.onupgradeneeded = () => { req.transaction.abort(); };
      req.onerror = () => finish(false);
      req.onsuccess = () => {
        const db = req.result;
        const stores = Array.from(db.objectStoreNames);
        if (!stores.length) { db.close(); finish(true); return; }
        const tx = db.transaction(stores, 'readwrite');
        stores.forEach((s) => tx.objectStore(s).clear());
        tx.oncomplete = () => { db.close(); finish(true); };
        tx.onerror = tx.onabort = () => { db.close(); finish(false); };
      };
    });
  }
  async function forgetThisComputer() {
    FORGET_KEYS.forEach((k) => store.del(k));
    await Promise.all(['ph_shelf', 'ph_outbox'].map(emptyDatabase));
  }
  async function unsentCount() {
    const O = neighbour('Outbox');
    if (!O || typeof O.pending !== 'function') return 0;
    try { return (await O.pending()).length; } catch { return 0; }
  }

  async function dataPanel(p, again) {
    if (isStaff()) {
      p.innerHTML = '<p>Only the shop’s owner can delete the shop’s data. Ask the owner to sign in on this computer.</p>';
      return;
    }
    p.innerHTML = `<p class="set-hint">${again ? 'Counting…' : 'Counting what the shop holds…'}</p>`;
    let got;
    try { got = await api().request('/profile/reset-data'); } catch (e) {
      if (!p.isConnected) return;
      p.innerHTML = `<p>Could not count the shop’s data — ${escHtml((e && !e.offline && text(e.message)) || 'the line may be down')}.</p><a href="#" data-again>Try again</a>`;
      p.querySelector('[data-again]').addEventListener('click', (ev) => { ev.preventDefault(); dataPanel(p, true); });
      return;
    }
    if (!p.isConnected) return;
    const rows = Array.isArray(got && got.rows) ? got.rows : [];
    const total = Number(got && got.total) || 0;
    const kept = ['Your login and password', 'Shop name, GSTIN, address and logo', 'Settings and invoice design',
      'Staff and what they may open', 'Bank accounts and godowns', 'The medicine list (3.3 lakh names)'];
    p.innerHTML = '<p>This deletes everything the shop has done in Nurvo — on every computer and phone signed in to it. Use it to start fresh after trying Nurvo out.</p>'
      + '<div class="set-wipe"><div><h4>Deleted' + (total ? ` · ${indian(total)} records` : '') + '</h4>'
      + (rows.length ? `<ul>${rows.map((r) => `<li>${escHtml(r.label)} <b>${indian(r.count)}</b></li>`).join('')}</ul>`
        : '<p>Nothing — the shop holds no bills, items or parties yet.</p>')
      + '<p class="set-hint">Items and medicines, stock, parties, bills, purchases, returns, payments, expenses, khata and books entries.</p></div>'
      + `<div><h4>Kept</h4><ul>${kept.map((k) => `<li>${k}</li>`).join('')}</ul></div></div>`
      + '<label class="set-check"><input type="checkbox" data-w="numbers" checked> Bill, purchase and note numbers start again from 1</label>'
      + '<label>Your password<input type="password" data-w="password" autocomplete="current-password"></label>'
      + '<label>Type DELETE to confirm<input data-w="word" placeholder="DELETE"></label>'
      + '<button type="button" class="danger" data-w="go" disabled>Delete all data</button>'
      + '<p class="set-hint">Nurvo keeps a copy on its server before anything is deleted. If this was a mistake, call Nurvo support to have it put back.</p>'
      + '<p data-w="say"></p>';
    const q = (k) => p.querySelector(`[data-w="${k}"]`);
    const go = q('go');
    const ready = () => q('password').value !== '' && q('word').value.trim().toUpperCase() === 'DELETE';
    const follow = () => { go.disabled = !ready(); };
    q('password').addEventListener('input', follow);
    q('word').addEventListener('input', follow);
    go.addEventListener('click', async () => {
      if (!ready()) return;
      const B = billing();
      const unsent = await unsentCount();
      const lost = unsent ? ` ${plural(unsent, 'document', 'documents')} on this computer not yet sent to the server will be lost with it.` : '';
      const body = (total ? `${indian(total)} records — every bill, purchase, item and party — will be deleted.` : 'The shop will start again from nothing.')
        + ' This cannot be undone from the app.' + lost;
      if (!B || !(await B.confirmBox('Delete all data?', escHtml(body)))) return;
      go.disabled = true;
      go.textContent = 'Deleting…';
      let done;
      try {
        done = await api().request('/profile/reset-data', { method: 'POST', noHold: true,
          body: { password: q('password').value, confirm: q('word').value.trim(), keepNumbers: !q('numbers').checked } });
      } catch (e) {
        toast(text(e && e.message) || 'Nothing was deleted — try again.', true);
        go.textContent = 'Delete all data';
        follow();
        return;
      }
      await forgetThisComputer();
      p.innerHTML = `<p>All data deleted — ${indian(Number(done && done.total) || 0)} records. The shop starts fresh. Nurvo is opening again…</p>`;
      toast('All data deleted. The shop starts fresh.');
      setTimeout(() => { try { globalThis.location.reload(); } catch { /* a page without a location */ } }, 1200);
    });
  }

  Object.assign(_in, {
    drawPreview, fillPanels, signaturePad, takePicture,
  });
})();
