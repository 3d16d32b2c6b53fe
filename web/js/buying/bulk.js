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
      if (body) await API.request(putPath(m), { method: 'PUT', body, noHold: true });   // null: the change wrote itself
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

  // -4 is what a chemist means by 4 per cent off. The counter charges a
  // batch's own rate first, so those move too; a rate the change would lift
  // past its batch's MRP stops at the MRP and is named in `held`.
  function priceChange(m, pct, withMrp, held) {
    const factor = 1 + pct / 100;
    const body = { sellingPrice: Money.round2(num(m.sellingPrice) * factor) };
    if (withMrp && num(m.mrp) > 0) body.mrp = Money.round2(num(m.mrp) * factor);
    const batches = Bill.batchesOf(m);
    if (!batches.some((b) => b && num(b.sale !== undefined && b.sale !== null ? b.sale : b.saleRate) > 0)) return body;
    const after = Object.assign({}, m, body);
    const next = batches.map((b) => {
      const key = b && num(b.sale) > 0 ? 'sale' : b && num(b.saleRate) > 0 ? 'saleRate' : '';
      if (!key) return b;
      const out = Object.assign({}, b);
      if (withMrp && num(b.mrp) > 0) out.mrp = Money.round2(num(b.mrp) * factor);
      const mrp = Bill.batchMrp(out, after);
      const rate = Money.round2(num(b[key]) * factor);
      const lifted = mrp > 0 && rate > mrp && rate > num(b[key]);
      out[key] = lifted ? Math.max(num(b[key]), mrp) : rate;
      if (lifted) held.push(`${text(m.name)}, batch ${Bill.batchNo(b) || '—'}: held at its MRP ${Money.money(mrp)}, not ${Money.money(rate)}`);
      return out;
    });
    return Object.assign(body, { extra: Object.assign({}, m.extra, { batches: next }) });
  }

  function askPrice() {
    ask('Change price', '<label class="field">Change the selling rate by<input type="number" step="0.01" data-pct placeholder="e.g. 4 or -2.5"></label>'
      + '<label class="check"><input type="checkbox" data-mrp> Move the MRP by the same amount</label>'
      + '<p class="hint">Leave off if only what you charge is changing</p>', (back) => {
      const raw = trim(valueOf(back, '[data-pct]'));
      const pct = Math.round(Number(raw) * 100) / 100;
      if (!raw || !Number.isFinite(pct) || pct === 0) return 'Type a percentage, up or down.';
      const withMrp = !!back.querySelector('[data-mrp]').checked;
      const held = [];
      // Batches carry stock: each medicine is read and written as the server holds it now.
      apply('Repricing', async (m) => {
        let mine = [];
        await Bill.writeCurrent(idOf(m), (now) => { mine = []; return priceChange(now, pct, withMrp, mine); }, { noHold: true });
        held.push(...mine);
        return null;
      }).then(() => { if (held.length) failures('Some batch rates were held at their MRP', held); });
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
    const sep = pickDelimiter(src);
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

  // ---- Bringing a sheet in: the kinds and their columns

  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const flat = (v) => text(v).toLowerCase().replace(/[^a-z0-9]/g, '');
  const plural = (n, one, many) => `${n} ${n === 1 ? one : (many || one + 's')}`;

  const KINDS = Object.freeze([
    { id: 'medicine', label: 'Medicines', line: 'A catalogue or price list — names, rates, stock', noun: 'medicine' },
    { id: 'supplier', label: 'Suppliers', line: 'Distributors and their details — phone, GSTIN, licence', noun: 'supplier' },
    { id: 'sale', label: 'Sale bills', line: 'Past bills from your old software — one row per item', noun: 'bill' },
  ]);

  const MED_COLUMNS = Object.freeze([
    ['name', ['name', 'medicinename', 'medicine', 'itemname', 'productname', 'item', 'product', 'description'], 'Medicine name'],
    ['sku', ['code', 'itemcode', 'productcode', 'sku', 'itemno', 'shortcode', 'altcode'], 'Item code'],
    ['barcode', ['barcode', 'ean', 'upc', 'scancode'], 'Barcode'],
    ['brand', ['company', 'brand', 'mfr', 'manufacturer', 'mfg', 'maker'], 'Company'],
    ['salt', ['salt', 'composition', 'generic', 'content'], 'Salt'],
    ['unit', ['pack', 'unit', 'packing', 'packtype', 'uom'], 'Pack'],
    ['unitsPerPack', ['unitsperpack', 'perpack', 'tabletsperstrip', 'qtyperpack', 'packsize'], 'Per pack'],
    ['schedule', ['schedule', 'sch', 'drugschedule'], 'Schedule'],
    ['hsnCode', ['hsn', 'hsncode', 'hsnsac', 'sac'], 'HSN'],
    ['gstRate', ['gst', 'gstrate', 'tax', 'taxrate', 'gstpercent', 'gsttax'], 'GST %'],
    ['cgst', ['cgst', 'cgstrate', 'cgstpercent', 'centraltax'], 'CGST %'],
    ['sgst', ['sgst', 'sgstrate', 'sgstpercent', 'statetax', 'utgst'], 'SGST %'],
    ['igst', ['igst', 'igstrate', 'igstpercent', 'integratedtax'], 'IGST %'],
    ['mrp', ['mrp', 'maximumretailprice', 'printedprice'], 'MRP'],
    ['sellingPrice', ['rate', 'saleprice', 'sellingprice', 'price', 'salerate'], 'Rate'],
    ['purchasePrice', ['cost', 'purchase', 'purchaseprice', 'purchaserate', 'buyprice', 'ptr'], 'Cost'],
    ['batchNo', ['batch', 'batchno', 'batchnumber', 'lot'], 'Batch'],
    ['expiryDate', ['expiry', 'exp', 'expirydate', 'expdate', 'expiredon'], 'Expiry'],
    ['stock', ['stock', 'qty', 'quantity', 'closingstock', 'available', 'balance'], 'Stock'],
    ['rack', ['rack', 'shelf', 'location', 'position', 'box'], 'Rack'],
    ['minStock', ['reorder', 'minstock', 'min', 'reorderlevel', 'reorderbelow'], 'Reorder below'],
    ['discount', ['discount', 'disc', 'discpercent', 'discountpercent', 'disc%', 'dis%', 'lessdiscount', 'discper'], 'Discount %'],
    ['discountAmt', ['discountamount', 'discountrs', 'discountamt', 'discrs', 'discamt', 'lessamount', 'lessrs', 'flatdiscount', 'rupeediscount'], 'Discount Rs'],
    ['dealBuy', ['buy', 'dealbuy', 'schemebuy', 'schqty', 'buyqty', 'onqty'], 'Deal: buy'],
    ['dealFree', ['free', 'dealfree', 'schemefree', 'freeqty', 'getfree', 'freeqnty'], 'Deal: free'],
    ['deal', ['deal', 'scheme', 'sch', 'offer', 'schemeoffer', 'freescheme'], 'Deal (10+1)'],
  ]);
  const SUP_COLUMNS = Object.freeze([
    ['name', ['name', 'suppliername', 'partyname', 'vendorname', 'firm', 'company', 'distributor', 'party', 'vendor', 'supplier'], 'Supplier name'],
    ['phone', ['phone', 'mobile', 'contact', 'phoneno', 'mobileno', 'contactno', 'tel'], 'Phone'],
    ['gstin', ['gst', 'gstin', 'gstno', 'gstnumber', 'tin'], 'GSTIN'],
    ['dl', ['dl', 'druglicence', 'druglicense', 'dlno', 'licence', 'license'], 'Drug licence'],
    ['address', ['address', 'addr', 'location', 'place'], 'Address'],
    ['email', ['email', 'mail', 'emailid'], 'Email'],
    ['due', ['opening', 'openingbalance', 'balance', 'due', 'outstanding', 'payable', 'closingbalance'], 'Opening due'],
  ]);
  const SALE_COLUMNS = Object.freeze([
    ['billNo', ['billno', 'invoiceno', 'billnumber', 'invoicenumber', 'voucherno', 'invoiceid', 'billid', 'refno', 'reference'], 'Bill no.'],
    ['date', ['date', 'billdate', 'invoicedate', 'voucherdate'], 'Date'],
    ['customer', ['customer', 'customername', 'partyname', 'party', 'buyer', 'client'], 'Customer'],
    ['phone', ['phone', 'mobile', 'contact', 'customerphone', 'mobileno'], 'Phone'],
    ['name', ['item', 'itemname', 'productname', 'medicine', 'medicinename', 'particulars', 'description', 'product'], 'Medicine'],
    ['batchNo', ['batch', 'batchno', 'batchnumber', 'lot'], 'Batch'],
    ['expiryDate', ['expiry', 'exp', 'expirydate', 'expdate'], 'Expiry'],
    ['qty', ['qty', 'quantity', 'nos', 'units', 'pcs'], 'Qty'],
    ['rate', ['rate', 'price', 'saleprice', 'unitprice', 'mrp'], 'Rate'],
    ['amount', ['amount', 'total', 'linetotal', 'value', 'netamount', 'lineamount'], 'Amount'],
    ['discount', ['discount', 'disc', 'lessdiscount', 'discpercent', 'disc%', 'dis%'], 'Discount %'],
    ['discountAmt', ['discountamount', 'discountrs', 'discamt', 'lessamount', 'flatdiscount'], 'Discount Rs'],
    ['gstRate', ['gst', 'gstrate', 'tax', 'taxrate', 'gstpercent'], 'GST %'],
    ['cgst', ['cgst', 'cgstrate', 'centraltax'], 'CGST %'],
    ['sgst', ['sgst', 'sgstrate', 'statetax', 'utgst'], 'SGST %'],
    ['igst', ['igst', 'igstrate', 'integratedtax'], 'IGST %'],
    ['payMethod', ['payment', 'paymentmode', 'paymode', 'mode', 'paymentmethod', 'paidby'], 'Paid by'],
    ['paid', ['paid', 'paidamount', 'received', 'amountpaid'], 'Paid'],
  ]);
  const COLUMNS_OF = { medicine: MED_COLUMNS, supplier: SUP_COLUMNS, sale: SALE_COLUMNS };

  // The kind in use stays while the page is open; the file and the bill panel go with a change.
  const state = { kind: 'medicine', file: null, bill: null, updateExisting: false, medicines: null, view: null };
  const kindOf = (id) => KINDS.find((k) => k.id === (id || state.kind)) || KINDS[0];
  function setKind(kind) {
    if (!COLUMNS_OF[kind]) return;
    state.kind = kind;
    state.file = null;
    state.bill = blankBill();
  }

  // ---- The rules a cell is read by

  function pickDelimiter(textIn) {
    const firstLine = text(textIn).split('\n', 1)[0];
    let sep = ',';
    let most = 0;
    for (const c of [',', ';', '\t']) {
      const n = firstLine.split(c).length - 1;
      if (n > most) { most = n; sep = c; }
    }
    return sep;
  }

  const normDate = (v) => (trim(v) ? text(Dates.day(trim(v))) : '');
  // Text an expiry cannot be read from stays as written: nothing is invented.
  const normExpiry = (v) => { const t = trim(v); return t ? text(Dates.expiry(t)) || t : ''; };

  // A half taken as the whole rate would file a return at half.
  function wholeGst(gst, cgst, sgst, igst) {
    if (num(gst) > 0) return num(gst);
    if (num(igst) > 0) return num(igst);
    const halves = num(cgst) + num(sgst);
    return halves > 0 ? Money.round2(halves) : 0;
  }

  function readDeal(buy, free, cell) {
    if (num(buy) > 0 && num(free) > 0) return { buy: num(buy), free: num(free) };
    const m = /(\d+(?:\.\d+)?)\s*\+\s*(\d+(?:\.\d+)?)/.exec(text(cell));
    if (m && Number(m[1]) > 0 && Number(m[2]) > 0) return { buy: Number(m[1]), free: Number(m[2]) };
    return null;
  }

  const NO_SCHEDULE = ['GENERAL', 'GEN', 'NONE', 'NA', 'NIL', 'NORMAL', 'OTHER', 'NOTAPPLICABLE'];
  // The word is read, not its letters: "Schedule H1" is H1, not HH1.
  function readSchedule(cell) {
    const s = text(cell).toUpperCase().replace(/\bSCHEDULES?\b/g, ' ').replace(/SCH(?:\b|\.)/g, ' ').replace(/[^A-Z0-9]/g, '');
    if (!s || NO_SCHEDULE.includes(s)) return '';
    if (s.includes('OTC')) return 'OTC';
    if (s === 'RX' || s === 'NRX') return 'H';
    if (s.includes('H1')) return 'H1';
    if (s.includes('X')) return 'X';
    if (s.includes('H')) return 'H';
    if (s.includes('G')) return 'G';
    return '';
  }

  // Only a schedule that may be filled in unasked; Schedule H never is.
  function scheduleFromSalt(salt) {
    if (!trim(salt) || typeof DrugSchedule === 'undefined') return '';
    const found = DrugSchedule.of(salt);
    return found && DrugSchedule.fillable(found.code) ? found.code : '';
  }

  function supplierPhone(v) {
    let d = text(v).replace(/\D/g, '');
    if (d.length === 12 && d.startsWith('91')) d = d.slice(2);
    else if (d.length === 11 && d.startsWith('0')) d = d.slice(1);
    return d;
  }
  const last10 = (v) => text(v).replace(/\D/g, '').slice(-10);

  // ---- Understanding a sheet

  // The catalogue the medicine rows are matched against: by code and by name, first one wins.
  function catalogueIndex(meds) {
    const byCode = new Map();
    const byName = new Map();
    for (const m of Array.isArray(meds) ? meds : []) {
      const c = flat(m && m.sku);
      const n = flat(m && m.name);
      if (c && !byCode.has(c)) byCode.set(c, m);
      if (n && !byName.has(n)) byName.set(n, m);
    }
    return { byCode, byName };
  }
  // A code goes first: a name is spelt three ways by three people.
  function medicineOnFile(row, index) {
    const c = flat(row.sku);
    if (c && index.byCode.has(c)) return index.byCode.get(c);
    return index.byName.get(flat(row.name)) || null;
  }

  // A sheet missing a column for these keeps the medicine's own value, not the reading's default.
  const KEPT_FIELDS = ['sellingPrice', 'purchasePrice', 'mrp', 'gstRate', 'hsnCode', 'unit', 'minStock'];
  function ownValue(m, f) {
    if (f === 'gstRate') return Money.rate(m.gstRate);
    if (f === 'hsnCode' || f === 'unit') return text(m[f]);
    return num(m[f]);
  }

  function medicineRow(cell, fig, has, line, index) {
    const r = {
      line, name: cell('name'), sku: cell('sku'), barcode: cell('barcode'), brand: cell('brand'), salt: cell('salt'),
      unit: cell('unit') || 'Strip', unitsPerPack: fig('unitsPerPack'), schedule: readSchedule(cell('schedule')),
      hsnCode: cell('hsnCode'), gstRate: wholeGst(fig('gstRate'), fig('cgst'), fig('sgst'), fig('igst')),
      mrp: fig('mrp'), sellingPrice: fig('sellingPrice'), purchasePrice: fig('purchasePrice'),
      batchNo: cell('batchNo'), expiryDate: normExpiry(cell('expiryDate')), stock: fig('stock'), rack: cell('rack'),
      minStock: fig('minStock'), discount: fig('discount'), discountAmt: fig('discountAmt'),
      deal: readDeal(fig('dealBuy'), fig('dealFree'), cell('deal')), trade: 0,
      hasGst: ['gstRate', 'cgst', 'sgst', 'igst'].some(has), stockSaid: has('stock') && cell('stock') !== '', missing: [],
    };
    r.existing = medicineOnFile(r, index);
    if (r.existing) {
      r.missing = KEPT_FIELDS.filter((f) => (f === 'gstRate' ? !r.hasGst : !has(f)));
      for (const f of r.missing) r[f] = ownValue(r.existing, f);
    }
    if (!r.sellingPrice) r.sellingPrice = r.mrp;
    if (!r.mrp) r.mrp = r.sellingPrice;
    r.problem = medicineProblem(r);
    return r;
  }
  // A shelf holds no more than this of one medicine; past it the cell is a typing slip.
  const MOST_STOCK = 99999;
  // A figure cell that cannot be read refuses its row, naming the cell: read as 0
  // (or a hundred times smaller) it would be filed as a wrong figure.
  function unreadOf(r) {
    const [f, raw] = Object.entries((r && r.unread) || {})[0] || [];
    return f ? `${labelOf(f)} "${raw}" cannot be read as a figure` : '';
  }
  function labelOf(f) {
    const col = COLUMNS_OF[state.kind].find((c) => c[0] === f);
    const box = col ? null : gridColumns().find((c) => c[0] === f);
    return col ? col[2] : box ? box[1] : f;
  }
  function medicineProblem(r) {
    if (unreadOf(r)) return unreadOf(r);
    if (!trim(r.name)) return 'no name';
    if (!(num(r.sellingPrice) > 0)) return 'no price';
    if (num(r.stock) < 0) return 'stock below 0';
    if (num(r.stock) > MOST_STOCK) return 'stock above 99,999';
    if (!Money.isSlab(r.gstRate)) return `GST ${num(r.gstRate)}% is not a GST rate`;
    if (num(r.stock) > 0 && !trim(r.expiryDate)) return 'stock but no expiry';
    if (r.repeatOf) return `same name as line ${r.repeatOf}`;
    return '';
  }
  // A name twice in one file would be filed twice: the later rows wait to be told apart.
  function markRepeats(rows) {
    const first = new Map();
    for (const r of rows) {
      const n = flat(r.name);
      r.repeatOf = n && first.has(n) ? first.get(n) : 0;
      if (n && !first.has(n)) first.set(n, r.line);
      r.problem = medicineProblem(r);
    }
  }

  function supplierRow(cell, fig, line, cards) {
    const r = {
      line, name: cell('name'), phone: supplierPhone(cell('phone')), gstin: cell('gstin').toUpperCase(), dl: cell('dl'),
      address: cell('address'), email: cell('email'), due: fig('due'),
    };
    r.existing = supplierOnFile(r, cards);
    return r;
  }
  const supplierProblem = (r) => unreadOf(r) || (trim(r.name) ? '' : 'no name');
  // The number goes first: one distributor's branches are spelt three ways.
  function supplierOnFile(r, cards) {
    const list = Array.isArray(cards) ? cards : [];
    const p = last10(r.phone);
    if (p) { const byPhone = list.find((c) => last10(c.phone) === p); if (byPhone) return byPhone; }
    const n = flat(r.name);
    return (n && list.find((c) => flat(c.name) === n)) || null;
  }

  function saleRow(cell, fig, line) {
    const qty = fig('qty') || 1;
    let rate = fig('rate');
    let amount = fig('amount');
    if (!rate && amount) rate = Money.round2(amount / qty);
    if (!amount) amount = Money.round2(rate * qty);
    const r = {
      line, billNo: cell('billNo'), dateText: cell('date'), date: normDate(cell('date')), customer: cell('customer'),
      phone: last10(cell('phone')), name: cell('name'), batchNo: cell('batchNo'), expiryDate: normExpiry(cell('expiryDate')),
      qty, rate, amount, discount: fig('discount'), discountAmt: fig('discountAmt'),
      gstRate: wholeGst(fig('gstRate'), fig('cgst'), fig('sgst'), fig('igst')),
      payMethod: cell('payMethod').toLowerCase() || 'cash', paid: fig('paid'),
    };
    return r;
  }
  // A date is questioned here, where the cell can be corrected, not dropped by the server later.
  function saleProblem(r) {
    if (unreadOf(r)) return unreadOf(r);
    if (!trim(r.billNo)) return 'no bill number';
    if (!trim(r.name)) return 'no item name';
    if (!(num(r.amount) > 0)) return 'no amount';
    if (trim(r.dateText) && !r.date) return `date "${trim(r.dateText)}" cannot be read`;
    return '';
  }

  function understand(rows, fixed) {
    const sheet = Array.isArray(rows) ? rows : [];
    const kind = state.kind;
    const columns = COLUMNS_OF[kind];
    const map = Cols.match(sheet[0] || [], columns, fixed);
    const index = kind === 'medicine' ? catalogueIndex(state.medicines || list.medicines) : null;
    const cards = kind === 'supplier' && typeof Suppliers !== 'undefined' && Suppliers.ready() ? Suppliers.all() : [];
    const out = [];
    for (let i = 1; i < sheet.length; i++) {
      const cells = Array.isArray(sheet[i]) ? sheet[i] : [];
      const cell = (f) => (f in map ? trim(cells[map[f]]) : '');
      const unread = {};
      const fig = (f) => {
        const n = f in map ? Money.sheetFigure(cells[map[f]]) : 0;
        if (n === null) unread[f] = cell(f);
        return n === null ? 0 : n;
      };
      const has = (f) => f in map;
      const line = i + 1;
      const r = kind === 'medicine' ? medicineRow(cell, fig, has, line, index)
        : kind === 'supplier' ? supplierRow(cell, fig, line, cards) : saleRow(cell, fig, line);
      r.unread = unread;
      r.problem = problemOf(r);
      out.push(r);
    }
    if (kind === 'medicine') markRepeats(out);
    state.file = { sheet, map, rows: out };
    return { map, rows: out };
  }

  const problemOf = (r) => (state.kind === 'medicine' ? medicineProblem(r) : state.kind === 'supplier' ? supplierProblem(r) : saleProblem(r));

  // An edited row is judged again as it now stands, a typed date or expiry read as at reading.
  function recheck(row) {
    if (state.kind === 'medicine') {
      row.expiryDate = normExpiry(row.expiryDate);
      if (!(num(row.sellingPrice) > 0) && num(row.mrp) > 0) row.sellingPrice = row.mrp;
      if (state.file && Array.isArray(state.file.rows) && state.file.rows.includes(row)) markRepeats(state.file.rows);
    } else if (state.kind === 'sale') {
      row.date = normDate(row.dateText);
      row.expiryDate = normExpiry(row.expiryDate);
    }
    row.problem = problemOf(row);
    return row;
  }

  // Bills in the order of their first rows; a blank on the first row is filled from a later one.
  function group(rows) {
    const bills = [];
    const byNo = new Map();
    for (const r of Array.isArray(rows) ? rows : []) {
      const no = trim(r.billNo);
      let b = byNo.get(no);
      if (!b) {
        b = { billNo: no, date: r.date, customer: r.customer, phone: r.phone, payMethod: r.payMethod, paid: num(r.paid), items: [] };
        byNo.set(no, b);
        bills.push(b);
      } else {
        for (const f of ['customer', 'phone', 'date']) if (!trim(b[f]) && trim(r[f])) b[f] = r[f];
        if (!(b.paid > 0) && num(r.paid) > 0) b.paid = num(r.paid);
      }
      b.items.push(r);
    }
    return bills;
  }

  // ---- The medicine record a row writes

  const batchCount = (b) => num(b && (b.stock !== undefined && b.stock !== null ? b.stock : b.qty));
  const batchNoOf = (b) => text(b && (b.batchNo !== undefined && b.batchNo !== null ? b.batchNo : b.batch));

  // `onFile` is the medicine as the server holds it now (a new one has none); `extra`
  // travels whole because the server replaces that object as a whole.
  function bodyOf(row, onFile) {
    const was = isObj(onFile) ? onFile : isObj(row.existing) ? row.existing : null;
    const wx = was && isObj(was.extra) ? was.extra : {};
    const v = Object.assign({}, row);
    if (was) for (const f of row.missing || []) v[f] = ownValue(was, f);
    const batches = Array.isArray(wx.batches) ? wx.batches.map((b) => Object.assign({}, b)) : [];
    // A cost kept from file is on the shop's own footing already.
    const cost = (row.missing || []).includes('purchasePrice') ? num(v.purchasePrice) : _in.shelfCost(v);
    // A sheet says what is there: the batch on file of the row's number (a row
    // with none, the batch with none) has its stock replaced, not added to.
    const at = batches.findIndex((b) => flat(batchNoOf(b)) === flat(v.batchNo));
    if (num(v.stock) > 0 || trim(v.batchNo) || (v.stockSaid && at >= 0)) {
      const mine = { batchNo: trim(v.batchNo), expiryDate: trim(v.expiryDate), stock: num(v.stock), mrp: num(v.mrp), cost };
      if (at >= 0) batches[at] = Object.assign(batches[at], mine, 'qty' in batches[at] ? { qty: mine.stock } : {});
      else batches.push(mine);
    }
    const rate = num(v.gstRate);
    const keepGst = was && (row.missing || []).includes('gstRate');
    const extra = Object.assign({}, wx, {
      app: 'pharmacy',
      salt: trim(v.salt) || text(wx.salt),
      rack: trim(v.rack) || text(wx.rack),
      batches,
    });
    extra.schedule = v.schedule || text(wx.schedule) || scheduleFromSalt(trim(v.salt) || text(wx.salt));
    if (num(v.unitsPerPack) > 0) { extra.unitsPerPack = num(v.unitsPerPack); extra.looseUnit = 'Tab'; }
    if (num(v.discount) > 0) extra.defaultDiscount = num(v.discount);
    else if (num(v.discountAmt) > 0 && num(v.sellingPrice) > 0) extra.defaultDiscount = Money.round2(num(v.discountAmt) / num(v.sellingPrice) * 100);
    if (v.deal && v.deal.buy > 0 && v.deal.free > 0) {
      extra.scheme = { buy: v.deal.buy, free: v.deal.free, till: isObj(wx.scheme) ? text(wx.scheme.till) : '' };
    }
    if (num(v.trade) > 0) extra.wholesalePrice = num(v.trade);
    // With no batch at all the count on file (or the row's) stands: a price list must not empty the shelf.
    const quantity = batches.length ? batches.reduce((s, b) => s + batchCount(b), 0) : (was ? num(was.quantity) : num(v.stock));
    return {
      name: trim(v.name),
      sku: trim(v.sku) || text(was && was.sku),
      barcode: trim(v.barcode) || text(was && was.barcode),
      brand: trim(v.brand) || text(was && was.brand),
      sellingPrice: num(v.sellingPrice),
      purchasePrice: cost,
      mrp: num(v.mrp),
      gstType: keepGst ? text(was.gstType) || (rate > 0 ? 'include' : 'na') : (rate > 0 ? 'include' : 'na'),
      gstRate: keepGst ? (was.gstRate === undefined ? null : was.gstRate) : (rate > 0 ? rate + '%' : null),
      hsnCode: trim(v.hsnCode),
      unit: trim(v.unit),
      category: was && trim(was.category) ? text(was.category) : 'Health',
      minStock: num(v.minStock) > 0 ? num(v.minStock) : null,
      quantity: Math.round(quantity * 1000) / 1000,
      extra,
    };
  }

  // ---- Running the import: one request at a time, in order

  const CHUNK = 500;
  const BILLS_A_REQUEST = 40;
  const UPDATES_A_MINUTE = 800;
  const PAUSE_MS = 60000;
  const TEN_IN_A_ROW = 'Stopped after ten failures one after another — the server is not answering. Nothing before this was lost.';
  // The one clock the import waits on; tests move it.
  const clock = { wait: (ms) => new Promise((resolve) => { setTimeout(resolve, ms); }) };

  const blankBill = () => ({
    supplier: '', vendorId: '', billNo: '', billDate: Dates.today(), discount: 0, paid: 0, payMethod: 'cash', gstOnTop: false,
  });
  state.bill = null;

  // Grouped by reason: a sheet with no price column needs one line and its count, not five hundred.
  function whyList(failed) {
    const groups = new Map();
    for (const f of failed || []) {
      const s = text(f);
      const at = s.indexOf(': ');
      const who = at > 0 ? s.slice(0, at) : '';
      const why = at > 0 ? s.slice(at + 2) : s;
      if (!groups.has(why)) groups.set(why, []);
      if (who) groups.get(why).push(who);
      else groups.get(why).push(null);
    }
    const lines = [];
    for (const [why, whos] of groups) {
      const named = whos.filter(Boolean);
      if (whos.length <= 1) lines.push(named.length ? `${named[0]}: ${why}` : why);
      else {
        lines.push(`${why} — ${whos.length}: ` + named.slice(0, 6).join(', ') + (named.length > 6 ? ` and ${named.length - 6} more` : ''));
      }
    }
    return lines;
  }

  function progressBox(total, canStop) {
    const ctl = { stopped: false, close() {}, say() {} };
    Billing.modal(`<h3>Importing</h3><p data-said>Starting…</p><progress max="${Math.max(1, total)}" value="0" class="bk-progress"></progress>`
      + (canStop ? '<div class="modal-actions"><button type="button" class="ghost" data-stop>Stop</button></div>' : ''), (back, close) => {
      ctl.close = close;
      ctl.say = (words, done) => {
        const said = back.querySelector('[data-said]');
        if (said) said.textContent = words;
        const bar2 = back.querySelector('progress');
        if (bar2) bar2.value = done;
      };
      const stop = back.querySelector('[data-stop]');
      if (stop) stop.addEventListener('click', () => { ctl.stopped = true; stop.disabled = true; stop.textContent = 'Stopping…'; });
    });
    return ctl;
  }

  // Rows left out for a problem are said with the rest: "All of them went in" must be true.
  const skippedOf = (rows) => rows.filter((r) => r.problem).map((r) => `Line ${r.line} · ${trim(r.name) || trim(r.billNo) || '—'}: ${r.problem}`);
  function resultBox(head, note, failed, early) {
    const lines = whyList(failed);
    Billing.modal(`<h3 data-result>${esc(head)}</h3>${note ? `<p class="bi-note">${esc(note)}</p>` : ''}`
      + (failed.length ? `<p>${failed.length} could not be saved:</p><ul class="bk-failed">${lines.map((l) => `<li>${esc(l)}</li>`).join('')}</ul>`
        : '<p>All of them went in.</p>')
      + (early ? '<p class="bad">Stopped early — too many were failing.</p>' : ''));
  }

  async function rereadList() {
    try { await reload(); } catch { /* the list reads itself again when opened */ }
  }

  const productOf = (a) => (isObj(a && a.product) ? a.product : isObj(a && a.data) ? a.data : null);
  // The medicine is read just before its write and the row laid over that copy, sent with its
  // version: a sale made during a long import is never written over.
  async function updateOne(row) {
    const path = '/products/' + encodeURIComponent(idOf(row.existing));
    for (let attempt = 0; ; attempt++) {
      const now = productOf(await API.request(path, { noHold: true }));
      if (!now) throw new Error('That medicine is no longer on the server');
      const body = bodyOf(row, now);
      if (now.updatedAt) body.updatedAt = now.updatedAt;
      try {
        return productOf(await API.request(path, { method: 'PUT', body, noHold: true })) || now;
      } catch (e) {
        if (!(e && e.status === 409 && isObj(e.body) && e.body.code === 'STALE') || attempt >= 4) throw e;
      }
    }
  }

  const medsFrom = (k, line) => `${plural(k, 'medicine')} from line ${line}`;

  async function postChunks(rows, made, failed, wentIn) {
    const missed = [];
    let added = 0;
    let updated = 0;
    for (let at = 0; at < rows.length; at += CHUNK) {
      const chunk = rows.slice(at, at + CHUNK);
      try {
        const a = await API.request('/products/bulk', { method: 'POST', body: { products: chunk.map((r) => bodyOf(r)) }, noHold: true });
        for (const p of Array.isArray(a && a.products) ? a.products : []) if (p && p._id) made.set(flat(p.name), String(p._id));
        // Put on the shelf meanwhile (by an earlier press, or another computer): the service updated it.
        const onShelf = Array.isArray(a && a.updated) ? a.updated : [];
        for (const p of onShelf) if (p && p._id) made.set(flat(p.name), String(p._id));
        updated += onShelf.length;
        const refused = new Map();
        for (const x of Array.isArray(a && a.refused) ? a.refused : []) {
          failed.push(`${trim(x && x.name) || 'A row'}: ${trim(x && x.reason) || 'refused'}`);
          refused.set(flat(x && x.name), (refused.get(flat(x && x.name)) || 0) + 1);
        }
        for (const r of chunk) {
          const k = flat(r.name);
          if (refused.get(k) > 0) refused.set(k, refused.get(k) - 1); else wentIn.push(r);
        }
        added += a && typeof a.count === 'number' ? a.count : chunk.length;
      } catch (e) {
        missed.push({ rows: chunk, error: wordsOf(e) });
      }
      if (rows.onStep) rows.onStep(at + chunk.length);
      if (rows.stopped && rows.stopped()) break;
    }
    return { added, updated, missed };
  }

  async function runMedicines(rows) {
    const good = rows.filter((r) => !r.problem);
    const total = good.length;
    const fresh = good.filter((r) => !r.existing);
    const onFile = good.filter((r) => r.existing);
    const box = progressBox(total, true);
    const say = (stage, done) => box.say(`${stage} — ${done} of ${total}`, done);
    const made = new Map();
    const failed = [];
    const wentIn = [];
    let added = 0;
    let updated = 0;
    let early = false;

    const first = fresh.slice();
    first.onStep = (n) => say('adding', n);
    first.stopped = () => box.stopped;
    const sent = await postChunks(first, made, failed, wentIn);
    added += sent.added;
    updated += sent.updated;

    // A request that timed out may still have landed: the shelf is read before anything is resent.
    if (sent.missed.length && !box.stopped) {
      say('checking what went in', fresh.length);
      let shelf = null;
      try { shelf = await API.medicines({ signIn: API.signInNow() }); } catch { shelf = null; }
      if (!Array.isArray(shelf)) {
        for (const m of sent.missed) failed.push(`${medsFrom(m.rows.length, m.rows[0].line)}: ${m.error}. Upload the file again — what is already in will be skipped.`);
      } else {
        const there = new Map();
        for (const p of shelf) if (p && !there.has(flat(p.name))) there.set(flat(p.name), idOf(p));
        const again = [];
        for (const m of sent.missed) {
          for (const r of m.rows) {
            const id = there.get(flat(r.name));
            if (id) { added += 1; wentIn.push(r); made.set(flat(r.name), id); } else again.push(r);
          }
        }
        again.onStep = (n) => say('retrying', fresh.length - again.length + n);
        again.stopped = () => box.stopped;
        const retried = await postChunks(again, made, failed, wentIn);
        added += retried.added;
        updated += retried.updated;
        for (const m of retried.missed) failed.push(`${medsFrom(m.rows.length, m.rows[0].line)}: ${m.error}`);
      }
    }

    let inRow = 0;
    for (let i = 0; i < onFile.length && !box.stopped; i++) {
      // Under the server's requests a minute: a pause after positions 800, 1,600, ...
      if (i > 1 && (i - 1) % UPDATES_A_MINUTE === 0) await clock.wait(PAUSE_MS);
      if (box.stopped) break;
      const r = onFile[i];
      try {
        await updateOne(r);
        updated += 1;
        inRow = 0;
        wentIn.push(r);
        made.set(flat(r.name), idOf(r.existing));
      } catch (e) {
        failed.push(`Line ${r.line} · ${trim(r.name)}: ${wordsOf(e)}`);
        inRow += 1;
        if (inRow >= 10) { failed.push(TEN_IN_A_ROW); early = true; break; }
      }
      say('updating', fresh.length + i + 1);
    }
    box.close();

    // What went in was received and is owed for, even when other rows failed.
    let note = '';
    const panel = state.bill || blankBill();
    if (trim(panel.supplier) && wentIn.length) {
      try {
        note = _in.filedWords(trim(panel.supplier), await Bulk.fileBill(wentIn, made, panel));
      } catch (e) {
        // The same bill sent again is the one on file: the service says so, and the stock it states stands.
        note = e && e.status === 409 && isObj(e.body) && e.body.code === 'PURCHASE_ON_FILE' ? trim(e.message)
          : `The stock went in, but the purchase could not be filed: ${trim(e && e.message) || 'unknown error'}. Enter it on the Purchase screen — do NOT let it add the stock again.`;
      }
    }
    await rereadList();
    resultBox(`${added} added, ${updated} updated`, note, skippedOf(rows).concat(failed), early && failed.length >= 10);
    return { added, updated, failed, note, stopped: box.stopped };
  }

  // A card already carrying an opening due is not given a second one.
  function hasOpening(card, buys) {
    if (num(card.opening) > 0 || card.openingDocId) return true;
    const k = flat(card.name);
    return (buys || []).some((p) => trim(p && p.billNo).toUpperCase() === 'OPENING'
      && ((card.id && text(p.vendorId) === text(card.id)) || flat(p.vendorName) === k));
  }

  async function runSuppliers(good, box, failed) {
    let added = 0;
    let updated = 0;
    let openings = 0;
    const kept = [];
    let buys = [];
    if (good.some((r) => num(r.due) > 0)) {
      try { buys = await Suppliers.purchases(true); } catch { buys = []; }
    }
    for (let i = 0; i < good.length; i++) {
      const r = good[i];
      const who = `Line ${r.line} · ${trim(r.name)}`;
      try {
        let card;
        const given = {};
        for (const f of ['phone', 'gstin', 'dl', 'address', 'email']) if (trim(r[f])) given[f] = trim(r[f]);
        if (r.existing) {
          card = await Suppliers.update(r.existing.id, Object.assign({}, r.existing, { name: trim(r.name) }, given));
          if (card) updated += 1;
        } else {
          card = await Suppliers.add(Object.assign({ name: trim(r.name), type: 'supplier' }, given));
          if (card) added += 1;
        }
        if (!card) failed.push(`${who}: refused`);
        else if (num(r.due) > 0 && card.id) {
          if (hasOpening(Object.assign({}, r.existing || {}, card), buys)) kept.push(`${who}: already has an opening due, so this one was not filed again.`);
          else {
            const due = num(r.due);
            const bill = await API.request('/purchases', { method: 'POST', noLock: true, body: {
              vendorName: trim(r.name), vendorId: card.id, billNo: 'OPENING', billDate: new Date().toISOString(), app: 'pharmacy',
              stockApplied: true, items: [{ productName: 'Opening balance', qty: 1, unitPrice: due, total: due, unit: 'Pcs' }],
              subtotal: due, gst: 0, discount: 0, grandTotal: due, paidAmount: 0, paymentMethod: 'credit',
            } });
            buys.push(isObj(bill && bill.purchase) ? bill.purchase : { billNo: 'OPENING', vendorId: card.id, vendorName: r.name });
            openings += 1;
          }
        }
      } catch (e) {
        failed.push(`${who}: ${wordsOf(e)}`);
        if (failed.length >= 10) break;
      }
      box.say(`${i + 1} of ${good.length}`, i + 1);
    }
    try { Suppliers.forget(); await Suppliers.load(true); } catch { /* read again when next opened */ }
    let note = openings ? `${openings} opening ${openings === 1 ? 'due' : 'dues'} filed as a bill each, so they show in Payments to pay.` : '';
    if (kept.length) note = [note].concat(kept).filter(Boolean).join(' ');
    return { added, updated, note };
  }

  // An imported bill carries its own number, so the server never reserved one: left alone,
  // the next sale at the counter could be handed a number already used.
  async function advanceSeries(numbers) {
    let s;
    try { s = await API.request('/invoices/number-settings', { noHold: true }); } catch { return null; }
    const prefix = text(s && s.prefix);
    const pad = Math.max(0, Math.trunc(num(s && s.pad)));
    const next = num(s && s.next) >= 1 ? Math.trunc(num(s.next)) : 1;
    let highest = -1;
    for (const n of numbers || []) {
      let t = trim(n);
      if (!t) continue;
      if (prefix) {
        if (!t.toLowerCase().startsWith(prefix.toLowerCase())) continue;
        t = t.slice(prefix.length);
      }
      const m = /(\d+)\s*$/.exec(t);
      if (m) highest = Math.max(highest, Number(m[1]));
    }
    // A number handed to a customer is spent: the counter is never wound back.
    if (highest < next) return null;
    try {
      await API.request('/invoices/number-settings', { method: 'PUT', body: { prefix, pad, next: highest + 1 }, noHold: true, noLock: true });
    } catch { return null; }
    return { next: highest + 1, said: prefix + String(highest + 1).padStart(pad, '0') };
  }

  const sold = (v) => (['cash', 'upi', 'card', 'credit'].includes(v) ? v : 'cash');
  function invoiceOf(b) {
    const items = b.items.map((r) => ({
      productName: trim(r.name), qty: num(r.qty) || 1, price: num(r.rate), total: num(r.amount), lineDiscount: num(r.discount),
      gstRate: num(r.gstRate) > 0 ? String(num(r.gstRate)) : '', gstType: num(r.gstRate) > 0 ? 'include' : '',
      batchNumber: trim(r.batchNo), expiryDate: trim(r.expiryDate),
    }));
    const sum = Money.round2(items.reduce((s, it) => s + it.total, 0));
    return {
      invoiceId: b.billNo, clientRef: 'bulk-' + b.billNo, date: b.date || '', customerName: trim(b.customer) || 'Cash',
      customerPhone: last10(b.phone), paymentMethod: sold(b.payMethod), items, subtotal: sum, grandTotal: sum, paidAmount: num(b.paid),
    };
  }

  async function runSales(good, box, failed) {
    const bills = group(good);
    let added = 0;
    let updated = 0;
    let broke = false;
    for (let at = 0; at < bills.length; at += BILLS_A_REQUEST) {
      const part = bills.slice(at, at + BILLS_A_REQUEST);
      try {
        const a = await API.request('/import/vyapar', { method: 'POST', noHold: true, noLock: true,
          body: { app: 'pharmacy', updateExisting: !!state.updateExisting, invoices: part.map(invoiceOf) } });
        const c = isObj(a && a.created) ? a.created : isObj(a && a.made) ? a.made : {};
        added += num(c.invoices);
        updated += num(c.updated);
        for (const t of Array.isArray(a && a.skipped) ? a.skipped : []) failed.push(text(t));
      } catch (e) {
        failed.push(`Bills ${part[0].billNo}…: ${wordsOf(e)}`);
        broke = true;
      }
      box.say(`${Math.min(at + part.length, bills.length)} of ${bills.length}`, at + part.length);
      if (broke && failed.length >= 10) break;
    }
    const moved = await advanceSeries(bills.map((b) => b.billNo));
    let note = 'These are a RECORD of past sales — they do not move today\'s stock. Uploading the same sheet again will not file them twice'
      + (state.updateExisting ? ', and any bill already in has been corrected from this sheet' : '') + '.';
    if (moved) note += ` Your bill number now starts at ${moved.said}, past every number in this sheet — so the next sale cannot repeat one.`;
    return { added, updated, note, bills: bills.length };
  }

  async function runOther(rows) {
    const good = rows.filter((r) => !r.problem);
    const sale = state.kind === 'sale';
    const total = sale ? group(good).length : good.length;
    const box = progressBox(total, false);
    const failed = [];
    let r = { added: 0, updated: 0, note: '' };
    try {
      r = sale ? await runSales(good, box, failed) : await runSuppliers(good, box, failed);
    } catch (e) {
      failed.push(trim(e && e.message) || 'Could not import');
    }
    box.close();
    await rereadList();
    resultBox(sale ? plural(r.added, 'bill') + ' filed' : `${r.added} added, ${r.updated} updated`, r.note, skippedOf(rows).concat(failed), false);
    return Object.assign({ failed }, r);
  }

  function run(rows) {
    const list = Array.isArray(rows) ? rows : (state.file ? state.file.rows : []);
    return state.kind === 'medicine' ? runMedicines(list) : runOther(list);
  }

  // After an import the review is matched again with the shelf as it now stands,
  // so what went in reads "update" and a second press updates it.
  async function rematch() {
    if (state.kind !== 'medicine' || !state.file) return;
    try { state.medicines = await API.medicines(); } catch { return; }
    const index = catalogueIndex(state.medicines);
    const map = state.file.map || {};
    for (const r of state.file.rows) {
      r.existing = medicineOnFile(r, index);
      r.missing = r.existing ? KEPT_FIELDS.filter((f) => (f === 'gstRate' ? !r.hasGst : !(f in map))) : [];
      for (const f of r.missing) r[f] = ownValue(r.existing, f);
    }
  }

  // ---- The import screen: nothing is written until it has been shown

  const GRID_ROWS = 300;
  const PACKS = ['Strip', 'Bottle', 'Tube', 'Box', 'Vial', 'Sachet', 'Ampoule', 'Jar', 'Packet', 'Tin', 'Pcs'];
  const FIGURES = new Set(['mrp', 'sellingPrice', 'trade', 'stock', 'qty', 'rate', 'amount', 'due']);
  const tradeOn = () => typeof Settings !== 'undefined' && ['wholesale', 'both'].includes(text(Settings.get('bizType')));
  const letters = (i) => { let s = ''; let n = i + 1; while (n > 0) { const r = (n - 1) % 26; s = String.fromCharCode(65 + r) + s; n = Math.floor((n - 1) / 26); } return s; };
  const labelsOf = (kind) => COLUMNS_OF[kind || state.kind].map((c) => c[2]);

  function gridColumns() {
    if (state.kind === 'medicine') {
      return [['name', 'Medicine', 'wide'], ['brand', 'Company'], ['unit', 'Pack'], ['mrp', 'MRP'], ['sellingPrice', 'Rate']]
        .concat(tradeOn() ? [['trade', 'Trade']] : [])
        .concat([['batchNo', 'Batch'], ['expiryDate', 'Expiry'], ['stock', 'Stock']]);
    }
    if (state.kind === 'supplier') {
      return [['name', 'Supplier', 'wide'], ['phone', 'Phone'], ['gstin', 'GSTIN'], ['dl', 'Drug licence'], ['address', 'Address', 'wide'], ['email', 'Email'], ['due', 'Opening due']];
    }
    return [['billNo', 'Bill no.'], ['dateText', 'Date'], ['customer', 'Customer', 'wide'], ['name', 'Medicine', 'wide'], ['batchNo', 'Batch'],
      ['expiryDate', 'Expiry'], ['qty', 'Qty'], ['rate', 'Rate'], ['amount', 'Amount']];
  }
  const whatHappens = (r) => (r.problem ? `skipped · ${r.problem}` : r.existing ? 'update' : 'new');

  function countLine(rows) {
    const good = rows.filter((r) => !r.problem).length;
    const why = new Map();
    for (const r of rows) if (r.problem) why.set(r.problem, (why.get(r.problem) || 0) + 1);
    const bad = rows.length - good;
    return `${plural(good, 'row')} will be saved` + (bad ? ` · ${bad} skipped (` + [...why].sort((a, b) => b[1] - a[1]).map(([w, n]) => `${n} ${w}`).join(', ') + ')' : '');
  }

  function drawImport(el) {
    if (!el) return;
    state.view = el;
    state.file = null;
    state.bill = blankBill();
    drawStep1();
  }

  function frame(inner) {
    const k = kindOf();
    const I = typeof Icons !== 'undefined' && Icons ? Icons : {};
    state.view.innerHTML = `<section class="bi"><header class="bi-head"><div><h2>Bulk upload</h2><p data-kindline>${esc(k.line)}</p>`
      + `<p class="hint">Nothing is written until you confirm</p></div><button type="button" class="ghost" data-sample>${I.download || ''}Download a sample sheet</button></header>${inner}</section>`;
    state.view.querySelector('[data-sample]').addEventListener('click', () => { sample(); });
  }

  function drawStep1() {
    const k = kindOf();
    const I = typeof Icons !== 'undefined' && Icons ? Icons : {};
    frame(`<div class="bi-kinds">${KINDS.map((x) => `<button type="button" class="bi-kind${x.id === k.id ? ' on' : ''}" data-kind="${x.id}"><b>${esc(x.label)}</b><small>${esc(x.line)}</small></button>`).join('')}</div>`
      + `<label class="bi-drop" data-drop tabindex="0">${I.upload || ''}<b>Choose an Excel or CSV file of ${esc(k.label.toLowerCase())}</b>`
      + '<small>.xlsx straight out of Excel, or a CSV from your old software — commas, semicolons and tabs are all read. Drop it here, or click.</small>'
      + '<input type="file" accept=".xlsx,.csv,.txt,.tsv" data-file hidden></label>'
      + '<p class="bi-or">or paste it</p><textarea rows="7" data-paste placeholder="Copy the rows out of Excel and paste them here — the first line must be the headings."></textarea>'
      + '<div><button type="button" data-read>Read it</button></div>'
      + `<p class="hint">The first line has to be the headings. Anything called ${esc(labelsOf().join(', '))} is picked up on its own — and whatever is not recognised is shown to you before anything is saved.</p>`);
    const v = state.view;
    v.querySelectorAll('[data-kind]').forEach((b) => b.addEventListener('click', () => { setKind(b.dataset.kind); drawStep1(); }));
    const drop = v.querySelector('[data-drop]');
    const input = v.querySelector('[data-file]');
    input.addEventListener('change', () => { if (input.files && input.files[0]) openFile(input.files[0]); });
    drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) openFile(f);
    });
    v.querySelector('[data-read]').addEventListener('click', () => takeRows(parseCsv(v.querySelector('[data-paste]').value)));
  }

  const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  async function openFile(file) {
    const name = text(file && file.name).toLowerCase();
    try {
      if (name.endsWith('.xlsx') || text(file.type) === XLSX_TYPE) {
        await takeRows(await Export.readXlsx(new Uint8Array(await file.arrayBuffer())));
      } else if (name.endsWith('.xls')) {
        toast('That is the old .xls format — open it in Excel and save as .xlsx or CSV', true);
      } else await takeRows(parseCsv(await file.text()));
    } catch (e) {
      toast(`Could not read that file — ${trim(e && e.message) || 'it is not a sheet'}`, true);
    }
  }

  async function takeRows(rows) {
    const sheet = Array.isArray(rows) ? rows : [];
    if (sheet.length < 2) { toast(`That has no rows in it — headings, then one line per ${kindOf().noun}`, true); return false; }
    if (state.kind === 'supplier' && typeof Suppliers !== 'undefined') { try { await Suppliers.load(); } catch { /* matched as new */ } }
    if (state.kind === 'medicine') {
      state.medicines = list.medicines;
      try { state.medicines = await API.medicines(); } catch { /* the list last read */ }
    }
    understand(sheet);
    drawStep2();
    return true;
  }

  function remap(field, index) {
    const map = Object.assign({}, state.file.map);
    if (index === '' || index === null || index === undefined) delete map[field]; else map[field] = Number(index);
    understand(state.file.sheet, map);
    drawStep2();
  }

  function tiles(rows) {
    const bad = rows.filter((r) => r.problem).length;
    const good = rows.filter((r) => !r.problem);
    const tile = (label, n, red) => `<div class="bi-tile${red ? ' bad' : ''}"><small>${esc(label)}</small><b>${n}</b></div>`;
    const noun = kindOf().noun;
    return '<div class="bi-tiles">' + tile('Rows read', rows.length)
      + (state.kind === 'sale' ? tile('Bills', group(good).length)
        : tile(`New ${noun}s`, good.filter((r) => !r.existing).length) + tile('Already here — will update', good.filter((r) => r.existing).length))
      + tile('Skipped', bad, bad > 0) + '</div>';
  }

  function columnBox() {
    const { sheet, map } = state.file;
    const head = sheet[0] || [];
    const first = sheet[1] || [];
    const opts = head.map((h, i) => [i, trim(h) || 'Column ' + letters(i)]);
    const cols = COLUMNS_OF[state.kind].map(([field, , label]) => {
      const at = field in map ? map[field] : '';
      const under = at === '' ? '' : trim(first[at]).slice(0, 22);
      return `<label class="bi-col${at === '' ? ' dim' : ''}"><span>${esc(label)}</span><select data-remap="${field}"><option value="">— not in my sheet —</option>`
        + opts.map(([i, t]) => `<option value="${i}"${i === at ? ' selected' : ''}>${esc(t)}</option>`).join('') + `</select><small>${esc(under)}</small></label>`;
    }).join('');
    const used = new Set(Object.values(map).map(Number));
    const notUsed = head.map((h, i) => (used.has(i) ? null : trim(h) || '(blank)')).filter((x) => x !== null);
    return `<details class="bi-cols" open><summary>Columns read from your sheet</summary><p class="hint">Change any of these if it picked the wrong one.</p>`
      + `<div class="bi-colgrid">${cols}</div><p class="hint">Not used: ${esc(notUsed.join(', '))}</p></details>`;
  }

  function cellBox(r, c, i) {
    const [field, , wide] = c;
    let v = r.unread && field in r.unread ? r.unread[field] : r[field];
    if (field === 'expiryDate') v = /^\d{4}-\d{2}$/.test(text(v)) ? Dates.expiryShow(v) : text(v);
    if (field === 'trade') v = num(v) > 0 ? v : '';
    const fig = FIGURES.has(field);
    const ph = field === 'expiryDate' ? ' placeholder="MM/YY"' : field === 'trade' ? ' placeholder="rule"' : '';
    const box = `<input data-row="${i}" data-f="${field}" value="${esc(v)}"${ph}${fig ? ` inputmode="decimal" class="num"` : ''}${wide ? ' class="wide"' : ''}>`;
    if (field === 'name' && state.kind === 'medicine' && trim(r.salt)) return `<td>${box}<small>${esc(r.salt)}</small></td>`;
    return `<td>${box}</td>`;
  }

  function drawStep2() {
    const rows = state.file.rows;
    const good = rows.filter((r) => !r.problem);
    const cols = gridColumns();
    const n = state.kind === 'sale' ? group(good).length : good.length;
    const noun = kindOf().noun;
    const blankPacks = state.kind === 'medicine' ? good.filter((r) => !trim(r.unit)).length : 0;
    const shown = rows.slice(0, GRID_ROWS);
    frame(tiles(rows) + `<p class="bi-count" data-count>${esc(countLine(rows))}</p>` + columnBox()
      + (blankPacks ? `<div class="bi-packs" data-packs><p>${blankPacks} of ${good.length} rows do not say what they come in — strip, bottle, tube. Fill them all in at once:</p>`
        + `<input list="bi-pack-list" data-packtext placeholder="Strip"><datalist id="bi-pack-list">${PACKS.map((p) => `<option value="${p}">`).join('')}</datalist>`
        + '<button type="button" data-fillpacks>Fill the blank ones</button><small>Rows that already say one are left alone.</small></div>' : '')
      + (rows.length > GRID_ROWS ? `<p class="hint" data-more>Showing the first ${GRID_ROWS} of ${rows.length}. All of them are imported.</p>` : '')
      + `<div class="bi-gridwrap"><table class="bi-grid"><thead><tr><th>Line</th>${cols.map((c) => `<th>${esc(c[1])}</th>`).join('')}<th>What happens</th></tr></thead><tbody>`
      + shown.map((r, i) => `<tr data-i="${i}" class="${r.problem ? 'bad' : ''}"><td>${r.line}</td>${cols.map((c) => cellBox(r, c, i)).join('')}`
        + `<td class="bi-what${r.existing && !r.problem ? ' dim' : ''}" data-what>${esc(whatHappens(r))}</td></tr>`).join('')
      + '</tbody></table></div>'
      + (state.kind === 'medicine' ? _in.billPanel(good) : '')
      + (state.kind === 'sale' ? `<label class="check"><input type="checkbox" data-correct${state.updateExisting ? ' checked' : ''}> Correct bills that are already in, from this sheet</label>` : '')
      + `<div class="bi-actions"><button type="button" class="ghost" data-again>Start again</button>`
      + `<button type="button" class="primary" data-import${n ? '' : ' disabled'}>Import ${n} ${n === 1 ? noun : noun + 's'}</button></div>`);
    wireStep2(shown);
  }

  function wireStep2(shown) {
    const v = state.view;
    v.querySelectorAll('[data-remap]').forEach((s) => s.addEventListener('change', () => remap(s.dataset.remap, s.value)));
    v.querySelector('[data-again]').addEventListener('click', () => { state.file = null; drawStep1(); });
    v.querySelector('[data-import]').addEventListener('click', async (e) => {
      const button = e.currentTarget;
      if (button.disabled) return;
      button.disabled = true;
      try {
        await run(state.file.rows);
      } finally {
        await rematch();
        if (state.file && state.view && state.view.contains(button)) drawStep2(); else button.disabled = false;
      }
    });
    const correct = v.querySelector('[data-correct]');
    if (correct) correct.addEventListener('change', () => { state.updateExisting = correct.checked; });
    const fill = v.querySelector('[data-fillpacks]');
    if (fill) fill.addEventListener('click', () => {
      const t = trim(v.querySelector('[data-packtext]').value);
      if (!t) { toast('Type what they come in first — strip, bottle, tube', true); return; }
      let k = 0;
      for (const r of state.file.rows) if (!r.problem && !trim(r.unit)) { r.unit = t; k += 1; }
      drawStep2();
      toast(`${plural(k, 'row')} set to ${t}`);
    });
    v.querySelectorAll('input[data-row]').forEach((box) => {
      if (box.dataset.f === 'expiryDate' && typeof Dates.autoSlash === 'function') Dates.autoSlash(box);
      box.addEventListener('change', () => editCell(box, shown));
      box.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter') return;
        e.preventDefault();
        editCell(box, shown);
        const to = Number(box.dataset.row) + (e.shiftKey ? -1 : 1);
        const next = v.querySelector(`input[data-row="${to}"][data-f="${box.dataset.f}"]`);
        if (next) { next.focus(); next.select(); }
      });
    });
    if (state.kind === 'medicine') _in.wireBill(v);
  }

  function editCell(box, shown) {
    const r = shown[Number(box.dataset.row)];
    if (!r) return;
    const f = box.dataset.f;
    const n = FIGURES.has(f) ? Money.sheetFigure(box.value) : trim(box.value);
    r.unread = Object.assign({}, r.unread);
    delete r.unread[f];
    if (n === null) r.unread[f] = trim(box.value); else r[f] = n;
    recheck(r);
    const tr = box.closest('tr');
    tr.classList.toggle('bad', !!r.problem);
    const what = tr.querySelector('[data-what]');
    what.textContent = whatHappens(r);
    state.view.querySelector('[data-count]').textContent = countLine(state.file.rows);
    if (f === 'sellingPrice' || f === 'mrp') {
      const rate = tr.querySelector('[data-f="sellingPrice"]');
      if (rate && document.activeElement !== rate) rate.value = r.sellingPrice;
    }
  }

  // ---- Sample sheets: every heading reads back as its own column

  const SAMPLES = {
    medicine: [
      ['Dolo 650 Tablet', 'DOL650', '8901234567890', 'Micro Labs', 'Paracetamol 650mg', 'Strip', '15', 'General', '3004', '12', '6', '6', '0',
        '33.60', '30.50', '22.40', 'DL2401', '06/27', '40', 'R-2', '10', '0', '0', '10', '1', '10+1'],
      ['Azithral 500', 'AZI500', '8901234567891', 'Alembic', 'Azithromycin 500mg', 'Strip', '5', 'H', '3004', '12', '6', '6', '0',
        '119.50', '119.50', '84.00', 'AZ77', '11/26', '12', 'Fridge', '5', '5', '0', '0', '0', 'none'],
    ],
    supplier: [
      ['Shah Pharma Distributors', '9812345678', '27ABCDE1234F1Z5', 'MH-PUN-123456', '12 MG Road, Pune', 'orders@shahpharma.in', '18500'],
      ['Gupta Medical Agency', '+91 98765 43210', '27FGHIJ5678K1Z2', 'MH-NSK-654321', 'Station Road, Nashik', 'gupta.agency@example.in', '0'],
    ],
    sale: [
      ['INV-0178', '12/03/2025', 'Ramesh Kumar', '9876543210', 'Dolo 650 Tablet', 'DL2401', '06/27', '2', '30.80', '61.60', '0', '0', '12', '6', '6', '0', 'cash', '181.10'],
      ['INV-0178', '12/03/2025', 'Ramesh Kumar', '9876543210', 'Azithral 500', 'AZ77', '11/26', '1', '119.50', '119.50', '0', '0', '12', '6', '6', '0', 'cash', '181.10'],
      ['INV-0179', '13/03/2025', 'Sunita Patil', '9822012345', 'Crocin Advance', 'CR55', '01/27', '1', '25', '25', '0', '0', '12', '6', '6', '0', 'upi', '25'],
    ],
  };
  const csvCell = (v) => (/[",;\r\n]/.test(text(v)) ? `"${text(v).replace(/"/g, '""')}"` : text(v));
  function sampleText(kind) {
    const k = kind || state.kind;
    const rows = [labelsOf(k)].concat(SAMPLES[k].map((r) => r));
    return '\ufeff' + rows.map((r) => r.map(csvCell).join(',')).join('\r\n') + '\r\n';
  }
  function sample() {
    const name = state.kind === 'medicine' ? 'nurvo-pharmacy-sample.csv' : `nurvo-${state.kind}-sample.csv`;
    return Export.download(new TextEncoder().encode(sampleText()), name, 'text/csv');
  }

  // What the script's parts (bulk-bill) share with it.
  const _in = { state, text, trim, esc, num, flat, isObj, drawStep2 };

  return {
    _in, parseCsv, pickDelimiter,
    setup, cell, wire, bar, menu, selected, clear, count,
    ask, apply, askDelete, exportPicked, priceChange, pickedDataset,
    KINDS, MED_COLUMNS, SUP_COLUMNS, SALE_COLUMNS, get COLUMNS() { return COLUMNS_OF[state.kind]; }, get kind() { return state.kind; },
    get file() { return state.file; }, get bill() { return state.bill; }, set bill(b) { state.bill = b; },
    get updateExisting() { return state.updateExisting; }, set updateExisting(v) { state.updateExisting = !!v; },
    setKind, understand, recheck, bodyOf, normDate, normExpiry, wholeGst, readDeal, readSchedule, scheduleFromSalt, group,
    run, runOther, blankBill, whyList, advanceSeries, clock,
    drawImport, sample, sampleText, takeRows, openFile, remap,
  };
})();
