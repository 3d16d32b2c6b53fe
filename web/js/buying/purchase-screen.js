// The purchase voucher on screen: the ruled grid, line entry, the medicine
// offers with the national list, new medicines and units, reading a bill.
(() => {
  const _in = Purchase._in;
  const {
    BREAKS, GST_SLABS, HALF_PAISA, LEVELS, LOOSE_KINDS, UNIT_KINDS, costOf, creditable,
    expReadable, extraOf, idOf, inclOf, isObj, lineOf, lineUnits, misread, num, refill, rowMoney,
    sellsToFirms, setUnits, switchUnit, text, totals, unitsOf,
  } = _in;
  let pick = 0;
  let lastBox = 'top';          // where the last medicine was typed
  let natTimer = 0;
  let natAsked = '';
  let adding = false;
  const wiredPanes = new WeakSet();

  const NATIONAL_WAIT_MS = 200;
  const GIVE_UP_MS = 160;
  const RULED = 12;

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const money = (v) => Money.money(v);
  const toast = (m, bad) => (typeof Billing !== 'undefined' ? Billing.toast(m, bad) : null);
  const dialogOpen = () => !!document.querySelector('.modal-back, .wallmodal');
  const onScreen = () => !!_in.pane && _in.pane.isConnected && !_in.pane.hidden && !_in.pane.closest('[hidden]');
  const fig = (v) => (num(v) ? String(v) : '');

  const COLS_ALL = ['company', 'batch', 'exp', 'qty', 'unit', 'free', 'dealBuy', 'dealFree', 'rate', 'sch', 'disc', 'mrp', 'sale', 'gst', 'ptr', 'pts', 'disp'];
  const cols = () => (sellsToFirms() ? COLS_ALL : COLS_ALL.filter((c) => !LEVELS.includes(c)));

  function grid() {
    const incl = _in.S.rateIncl;
    const g = [
      ['no', '#', 28, 'Line number'],
      ['item', 'Item', 0, ''],
      ['company', 'Company', 118, 'The company that makes it. Filled from the medicine, the bill or the medicine list — type to change it'],
      ['batch', 'Batch', 78, ''],
      ['exp', 'Exp (MM/YY)', 56, 'Expiry — MM/YY'],
      ['qty', 'Qty', 44, ''],
      ['unit', 'Unit', 104, 'Which unit the challan counted in'],
      ['free', 'Free', 40, ''],
      ['deal', 'Deal', 54, 'The distributor\'s standing deal on this medicine - buy so many, get so many free. Billing fills the free box from it at every slab. Blank both boxes to end the deal.'],
      ['rate', incl ? 'Rate incl. GST' : 'Rate', 62, incl ? 'The rate WITH GST in it — the GST is worked back out of it, not added on top' : 'The rate before GST, as the distributor prints it'],
      ['sch', 'Sch%', 42, ''],
      ['disc', 'Disc / A+L', 58, 'The challan\'s A/L column — off the rate, or ADDED when it is a minus. Tap the % on a row to key rupees instead'],
      ['mrp', 'MRP', 62, ''],
      ['sale', 'Sale rate', 58, 'What this shop will charge for this batch. Blank sells at the MRP'],
      ['gst', 'GST%', 50, 'The GST slab on this line. Taken from the medicine, and changeable here when the distributor\'s bill says otherwise'],
      ['ptr', 'PTR', 58, 'Price to a retailer — what a firm pays for this batch. Filled from the formula; type over it'],
      ['pts', 'PTS', 58, 'Price to a stockist. Blank bills at the PTR'],
      ['disp', 'DISP', 58, 'Dispensary / doctor rate. Blank bills at the retail rate'],
      ['cost', 'Cost/unit', 70, ''],
      ['amount', 'Amount', 80, ''],
      ['act', '', 80, ''],
    ];
    return sellsToFirms() ? g : g.filter(([k]) => !LEVELS.includes(k));
  }

  function footing() {
    let t = {};
    try { t = Settings.tax(); } catch { t = {}; }
    if (t.claims) return 'GST claimed back — stock at taxable cost';
    if (t.chosen === 'composition') return 'Composition — GST is part of cost';
    if (t.chosen === 'unregistered') return 'Not registered — GST is part of cost';
    return 'No GSTIN — GST is part of cost';
  }

  // ---- Row figures ----

  function costCell(line, factor) {
    const cost = costOf(line, factor);
    const slab = Money.rate(line.gstRate);
    const claims = creditable();
    let tax = {};
    try { tax = Settings.tax(); } catch { tax = {}; }
    const withGst = cost * (1 + slab / 100);
    let tip;
    if (claims) {
      tip = 'What one unit is costed at, WITHOUT GST — the shop claims the GST back';
      if (slab > 0 && cost > 0) tip += ` (${money(withGst)} with the ${slab}% GST)`;
    } else if (tax.chosen === 'composition') tip = 'What one unit is costed at, WITH GST — a composition shop cannot claim it back';
    else tip = 'What one unit is costed at, WITH GST — no GST credit is claimed';
    let warn = '';
    if (!line.back && cost > 0) {
      if (factor > 0 && factor < 0.6) {
        warn = `The bill discount takes ${Math.round((1 - factor) * 100)}% off every line's cost — check the discount under the bill: a scan can read one of the bill's totals there.`;
      } else if (num(line.mrp) > 0 && cost > num(line.mrp) + HALF_PAISA) {
        warn = 'This cost is above the MRP — check the rate, the GST and the bill discount.';
      }
    }
    const room = Money.discountHeadroom(cost, Money.mrpKept(line.mrp, line.gstRate, tax));
    let be = '';
    if (room !== null) {
      be = room <= 0
        ? '<span class="pv-be" title="This lot costs more than its MRP — there is no price that pays for it">costs over MRP</span>'
        : `<span class="pv-be" title="Break-even: sell at more than ${Math.floor(room)}% off MRP and this lot loses money">≤${Math.round(room)}% off MRP</span>`;
    }
    const under = claims && slab > 0 && cost > 0 ? `<small>${esc(money(withGst))} with GST</small>` : '';
    return { cost, html: `<td class="pv-cost${warn ? ' warn' : ''}" title="${esc(warn || tip)}">${esc(money(cost))}${under}${be}</td>` };
  }

  function lastRateMark(line) {
    if (!text(_in.S.supplier) || typeof SupplierHistory === 'undefined') return '';
    const e = SupplierHistory.lastFrom(line.p && line.p.name, _in.S.supplier);
    if (!e || !(e.rate > 0)) return '';
    const now = num(line.rate) / inclOf(line);
    const dearer = now > 0 && now > e.rate + HALF_PAISA;
    const d = e.date ? new Date(e.date) : null;
    const when = d && !Number.isNaN(d.getTime()) ? ` · ${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}` : '';
    const tip = `${_in.S.supplier} charged ${money(e.rate)} last time${e.billNo ? ' — bill ' + e.billNo : ''}${dearer ? '. This bill is dearer.' : ''}`;
    return `<span class="pv-last${dearer ? ' dearer' : ''}" title="${esc(tip)}">last ${esc(money(e.rate))}${esc(when)}</span>`;
  }

  function levelCell(line, k, cost) {
    const v = num(line[k]);
    const off = typeof Bill !== 'undefined' ? Bill.offMrp(v, line.mrp) : null;
    let tip = off ? `${off.pct}% · ${money(off.amt)} off the MRP` : 'No MRP to measure it against';
    const below = v > 0 && cost > 0 && v < cost;
    if (v > 0 && cost > 0) {
      const d = Math.abs((v - cost) / cost * 100).toFixed(1);
      tip += below ? ` · BELOW the ${money(cost)} this costs you (${d}%)` : ` · above the ${money(cost)} this costs you (${d}%)`;
    }
    const auto = isObj(line.lvAuto) && line.lvAuto[k];
    if (auto) tip += ' · from the formula';
    const ph = { ptr: 'formula', pts: '= PTR', disp: '= retail' }[k];
    const note = off ? `<small>${off.pct.toFixed(1)}% off</small>` : '';
    return `<td class="pv-lv${below ? ' below' : ''}${auto ? ' auto' : ''}" title="${esc(tip)}"><input type="number" class="num" data-col="${k}" value="${esc(fig(v))}" placeholder="${ph}" data-own-enter>${note}</td>`;
  }

  function unitCell(line, i) {
    const u = unitsOf(line.p, line);
    const lu = lineUnits(line);
    let head;
    if (u.two) {
      const now = line.unit || u.first;
      const tip = `Which unit the challan counted in. Picking ${u.second} converts: ${u.per} ${u.second} make one ${u.first}, and the line total does not change`;
      head = `<select data-col="unit" title="${esc(tip)}" data-own-enter>${[u.first, u.second].map((x) => `<option${x === now ? ' selected' : ''}>${esc(x)}</option>`).join('')}</select>`;
    } else head = `<span class="pv-unit">${esc(lu.unit || text(line.p && line.p.unit) || 'Pc')}</span>`;
    let pill, tip;
    const first = lu.unit || text(line.p && line.p.unit) || 'Pc';
    if (lu.per > 1) {
      pill = `${lu.per} ${lu.loose}`;
      tip = `1 ${first} = ${lu.per} ${lu.loose}${lu.changed.per ? ' — goes on the medicine when the bill is saved' : ''}. Click to change`;
    } else if (lu.perGuess > 1 && BREAKS.includes(first)) {
      pill = `${lu.perGuess}?`;
      tip = `Nurvo AI's guess: ${lu.perGuess} in one ${first} — Enter to check it`;
    } else {
      pill = BREAKS.includes(first) ? '+' : '⋯';
      tip = 'Units and pack size — Enter or click to set';
    }
    const stop = !u.two && u.needs ? ' data-col="unit"' : ' tabindex="-1"';
    return `<td class="pv-unitcell">${head}<button type="button" class="pv-pill" data-act="units"${stop} title="${esc(tip)}">${esc(pill)}</button></td>`;
  }

  const MISREAD_TIP = 'Read off the bill, this row does not add up: its GST is no slab (0, 5, 12, 18 or 28%), or the amount'
    + ' the bill prints for it is not the quantity at the rate. Check it against the bill.';

  function lineRow(line, i, factor) {
    const name = text(line.p && line.p.name);
    const odd = misread(line);
    const lu = lineUnits(line);
    const money3 = Money.purchaseLine(rowMoney(line));
    const atMrp = !line.back && num(line.mrp) > 0 && num(line.rate) >= num(line.mrp) - HALF_PAISA;
    const expBad = !expReadable(line.exp);
    let compTip = lu.changed.mfr ? 'Goes on the medicine when the bill is saved' : 'The company — type to change it';
    if (!lu.mfr && lu.mfrGuess) compTip = `Nurvo AI's guess: ${lu.mfrGuess} — Enter takes it, or type the company`;
    const slabs = GST_SLABS.slice();
    if (!slabs.includes(text(line.gstRate))) slabs.push(text(line.gstRate));
    const disc = line.discFlat ? line.discAmt : line.discPct;
    const cost = costCell(line, factor);
    const cells = [
      `<td class="pv-n">${i + 1}</td>`,
      `<td class="pv-it"><input class="pv-name" data-col="name" value="${esc(name)}" title="${esc(name + ' — type over it to change the medicine')}" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows>`
        + (line.back ? '<span class="pv-tag">returned</span>' : '')
        + (odd ? `<span class="pv-tag pv-odd" title="${esc(MISREAD_TIP)}">check the bill</span>` : '') + lastRateMark(line) + '</td>',
      `<td><input data-col="company" value="${esc(lu.mfr)}" placeholder="${esc(lu.mfrGuess)}" title="${esc(compTip)}" data-own-enter></td>`,
      `<td><input data-col="batch" value="${esc(line.batchNo)}" placeholder="—" data-own-enter></td>`,
      `<td><input data-col="exp" value="${esc(line.exp)}" placeholder="MM/YY" maxlength="8" class="${expBad ? 'bad' : ''}"${expBad ? ' title="Not a date this screen can read — type the expiry as MM/YY, 06/27"' : ''} data-own-enter></td>`,
      `<td><input type="number" class="num" step="1" data-col="qty" value="${esc(String(num(line.qty)))}" data-own-enter></td>`,
      unitCell(line, i),
      `<td><input type="number" class="num" step="1" data-col="free" value="${esc(fig(line.free))}" data-own-enter></td>`,
      `<td class="pv-deal"><input data-col="dealBuy" value="${esc(line.dealBuy)}" placeholder="10" data-own-enter>+<input data-col="dealFree" value="${esc(line.dealFree)}" placeholder="1" data-own-enter></td>`,
      `<td${atMrp ? ' class="atmrp" title="The rate is the MRP or more — a distributor charges less than the MRP. Check the rate column on the bill: a scan can read the MRP into it."' : ''}><input type="number" class="num" data-col="rate" value="${esc(fig(line.rate))}" data-own-enter></td>`,
      `<td><input type="number" class="num" data-col="sch" value="${esc(fig(line.schemePct))}" data-own-enter></td>`,
      `<td class="pv-disc${num(disc) < 0 ? ' load' : ''}"><input type="number" class="num" data-col="disc" value="${esc(fig(disc))}" title="Off the rate. A MINUS adds instead — the +2 on a challan's A/L column is −2 here" data-own-enter>`
        + `<button type="button" class="pv-sw" data-act="discsw" tabindex="-1" title="${line.discFlat ? 'Rupees off the rate. Tap for a percentage' : 'A percentage off the rate. Tap for rupees'}">${line.discFlat ? '₹' : '%'}</button></td>`,
      `<td><input type="number" class="num" data-col="mrp" value="${esc(fig(line.mrp))}" data-own-enter></td>`,
      `<td><input type="number" class="num" data-col="sale" value="${esc(fig(line.sale))}" placeholder="= MRP" data-own-enter></td>`,
      `<td><select data-col="gst" data-own-enter>${slabs.map((s) => `<option value="${esc(s)}"${s === text(line.gstRate) ? ' selected' : ''}>${esc(s || '—')}</option>`).join('')}</select></td>`,
    ];
    if (sellsToFirms()) for (const k of LEVELS) cells.push(levelCell(line, k, cost.cost));
    cells.push(cost.html,
      `<td class="pv-amt">${esc(money(money3.total))}</td>`,
      `<td class="pv-act"><button type="button" data-act="ret" tabindex="-1" title="${line.back ? 'This is going back. Click to keep it instead.' : 'Short supply, damaged, expired — the van is taking this away'}"${line.back ? ' class="on"' : ''}>Return</button>`
        + '<button type="button" data-act="del" tabindex="-1" title="Take this line off the bill">×</button></td>');
    return `<tr class="pv-line${line.back ? ' back' : ''}${odd ? ' misread' : ''}" data-line="${i}">${cells.join('')}</tr>`;
  }

  function sheetRows(t) {
    const g = grid();
    const rows = _in.S.lines.map((l, i) => lineRow(l, i, t.costFactor));
    const n = _in.S.lines.length;
    if (!n) {
      rows.push(`<tr class="pv-next"><td class="pv-n">1</td><td class="pv-hint" colspan="${g.length - 1}">Type a medicine in the row, or in the box above — the bill fills down, Enter walks across.</td></tr>`);
    } else {
      rows.push(`<tr class="pv-next"><td class="pv-n">${n + 1}</td><td class="pv-it"><input id="pu-rowentry" placeholder="+ Medicine — type, ↑↓, Enter" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows value="${_in.where === 'row' ? esc(_in.query) : ''}"></td>`
        + g.slice(2).map(() => '<td></td>').join('') + '</tr>');
    }
    for (let k = n + 2; k <= RULED; k++) rows.push(`<tr class="pv-fill"><td class="pv-n">${k}</td>${g.slice(1).map(() => '<td></td>').join('')}</tr>`);
    return rows.join('');
  }

  function footHtml(t) {
    const pct = !_in.S.billDiscFlat && t.billDiscount > 0 ? `<span class="pv-eq">= ${esc(money(t.billDiscount))}</span>` : '';
    const ro = Math.abs(t.roundOffAmount) >= HALF_PAISA
      ? `<span class="pv-ro">${t.roundOffAmount > 0 ? 'plus' : 'minus'} ${Math.abs(t.roundOffAmount).toFixed(2)}</span>` : '';
    return `<span>Taxable <b>${esc(money(t.taxable))}</b></span><span>GST <b>${esc(money(t.tax))}</b></span><span>Gross <b>${esc(money(t.gross))}</b></span>`
      + `<label class="pv-bd">Bill discount <input id="pvBillDisc" type="number" class="num" placeholder="0" value="${esc(fig(_in.S.billDiscFlat ? _in.S.billDiscount : _in.S.billDiscPct))}" data-own-enter>`
      + `<button type="button" class="pv-sw" data-act="billsw" title="${_in.S.billDiscFlat ? 'Rupees off the bill. Tap for a percentage' : 'A percentage off the bill. Tap for rupees'}">${_in.S.billDiscFlat ? '₹' : '%'}</button></label>${pct}`
      + `<label class="pv-tick"><input type="checkbox" id="pvIncl"${_in.S.rateIncl ? ' checked' : ''}> Rates incl. GST</label>`
      + `<label class="pv-tick"><input type="checkbox" id="pvRound"${_in.S.roundOff ? ' checked' : ''}> Round off ${ro}</label>`
      + `<span class="pv-pay">Payable <b id="pvPayable">${esc(money(t.payable))}</b></span>`;
  }

  // Drawn, not a character: no font on a plain desktop holds the page emoji.
  const PDF_ICON = '<svg class="pv-ic" viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" stroke-width="1.4"'
    + ' stroke-linejoin="round" aria-hidden="true"><path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3M5.5 8h5M5.5 10.5h5M5.5 13h3"/></svg>';

  function html() {
    const g = grid();
    const t = totals();
    let shop = '';
    try { shop = Settings.shop().shopName; } catch { shop = ''; }
    const title = _in.S.editing ? `Correcting purchase ${_in.S.editingNo}` : 'Purchase Voucher';
    const canRead = typeof Scan !== 'undefined' && Scan && typeof Scan.run === 'function';
    const readBtn = (src, label) => `<button type="button" class="pv-read" data-read="${src}"${canRead && !_in.saving ? '' : ' disabled'}`
      + ` title="${canRead ? `Read the distributor's bill from ${src === 'sheet' ? 'a spreadsheet' : src === 'pdf' ? 'a PDF' : 'a photograph'}` : 'Reading a bill is not on this computer yet'}">${label}</button>`;
    const wide = sellsToFirms() ? ' wide' : '';
    return `<div class="pv">`
      + `<div class="pv-head"><div class="pv-title">${esc(title)}</div><div class="pv-shop">${esc(shop)}</div><div class="pv-footing">${esc(footing())}</div></div>`
      + '<div class="pv-party">'
      + `<label class="pv-sup">Supplier <kbd>F2</kbd><input id="pvSupplier" value="${esc(_in.S.supplier)}" placeholder="Type to find, ↓ for the list" autocomplete="off" spellcheck="false" data-own-enter></label>`
      + `<label>Bill no<input id="pvBillNo" value="${esc(_in.S.billNo)}" autocomplete="off" data-own-enter></label>`
      + `<span class="pv-serial" id="pvSerial" title="The shop's own serial for this purchase. Settings → Invoice design → Purchase number sets how it starts.">${_in.serialHtml()}</span>`
      + `<label>Date <kbd>F3</kbd><input id="pvDate" ${Dates.dayBox(_in.S.billDate)} data-own-enter></label>`
      + readBtn('photo', '📷 Photo') + readBtn('pdf', PDF_ICON + 'PDF') + readBtn('sheet', '📊 Excel')
      + `<button type="button" id="pvDrafts">Drafts <b id="pvDraftsN"${_in.parkedCount ? '' : ' hidden'}>${_in.parkedCount || ''}</b> · F7</button>`
      + `<button type="button" id="pvNew"${_in.saving ? ' disabled' : ''}>+ New medicine · Alt+C</button>`
      + '</div>' + _in.advanceHtml()
      + '<p class="pv-note">Short supply, a damaged strip or an expired batch the van takes away goes on this same bill: press Return on its row — it comes off what is owed and off the shelf.</p>'
      + `<div class="pv-item"><input id="pu-entry" placeholder="Medicine (F4) — type, ↑↓, Enter" autocomplete="off" spellcheck="false" data-own-enter data-own-arrows value="${_in.where === 'top' ? esc(_in.query) : ''}"></div>`
      + `<div class="pv-frame"><table class="pv-sheet${wide}"><colgroup>${g.map(([k, , w]) => `<col class="c-${k}"${w ? ` style="width:${w}px"` : ''}>`).join('')}</colgroup>`
      + `<thead><tr>${g.map(([k, h, , tip]) => `<th class="h-${k}"${tip ? ` title="${esc(tip)}"` : ''}>${esc(h)}</th>`).join('')}</tr></thead>`
      + `<tbody>${sheetRows(t)}</tbody></table></div>`
      + (_in.S.lines.length ? '' : `<p class="pv-drafts-line" id="pvDraftsLine"${_in.parkedCount ? '' : ' hidden'}>${_in.parkedCount ? esc(`${_in.plural(_in.parkedCount, 'draft', 'drafts')} parked — F7 to open`) : ''}</p>`)
      + `<div class="pv-foot">${footHtml(t)}</div>` + _in.payRowHtml(t.payable)
      + '<div class="pv-offers" hidden></div>'
      + '</div>';
  }

  // ---- Drawing, and the caret kept across a redraw ----

  function caretNow() {
    const a = document.activeElement;
    if (!a || !_in.pane || !_in.pane.contains(a)) return null;
    const row = a.closest('tr[data-line]');
    return {
      id: a.id, line: row ? row.getAttribute('data-line') : null, col: a.getAttribute('data-col'),
      value: a.value, start: safe(() => a.selectionStart), end: safe(() => a.selectionEnd),
    };
  }
  function safe(f) { try { return f(); } catch { return null; } }
  function caretBack(c) {
    if (!c) return;
    let el = c.id ? _in.pane.querySelector('#' + CSS.escape(c.id)) : null;
    if (!el && c.line !== null && c.col) el = cell(Number(c.line), c.col);
    if (!el) return;
    if (typeof c.value === 'string' && el.value !== c.value && el.tagName === 'INPUT') el.value = c.value;
    el.focus();
    if (c.start !== null && c.end !== null) safe(() => el.setSelectionRange(c.start, c.end));
  }

  // A box giving up the caret while the pane is replaced fires its change
  // mid-paint: the value is taken, and the paint under way draws it.
  let painting = false;
  function paint(keep) {
    if (!_in.pane || painting) return;
    const c = keep ? caretNow() : null;
    painting = true;
    try { _in.pane.innerHTML = html(); } finally { painting = false; }
    const sup = _in.pane.querySelector('#pvSupplier');
    if (typeof Suppliers !== 'undefined') {
      Suppliers.attachPicker(sup, (card, made, err) => {
        if (err || !card) { toast(err || 'Could not pick the supplier', true); return; }
        _in.S.supplier = card.name;
        sup.value = card.name;
        if (made) toast(`${card.name} added as a supplier`);
        focusId('pvBillNo');
        paint(true);
        _in.loadAdvance(card.name);
      }, true);
    }
    _in.pane.querySelectorAll('[data-col="exp"]').forEach((b) => Dates.autoSlash(b));
    if (c) caretBack(c);
    _in.keepDraft();
  }

  // A background answer redraws only when no box of the voucher holds the caret.
  function quietRedraw(keepCaret) {
    if (!onScreen() || dialogOpen()) return;
    if (keepCaret) { paint(true); return; }
    if (typeof Walk !== 'undefined' && Walk.busy(_in.pane)) return;
    paint();
  }

  const cell = (i, col) => _in.pane.querySelector(`tr[data-line="${i}"] [data-col="${col}"]`);
  function focusEl(el) {
    if (!el) return;
    el.focus();
    if (el.tagName === 'INPUT') safe(() => el.select());
  }
  const focusId = (id) => focusEl(_in.pane && _in.pane.querySelector('#' + id));
  function itemBox(preferRow) {
    const row = _in.pane.querySelector('#pu-rowentry');
    return row && (preferRow || lastBox === 'row') ? row : _in.pane.querySelector('#pu-entry');
  }
  function toItem(preferRow) { dropOffers(); focusEl(itemBox(preferRow)); }

  function draw(element, medicines, opts) {
    _in.pane = element;
    if (Array.isArray(medicines)) _in.meds = medicines;
    _in.onSaved = opts && typeof opts.onSaved === 'function' ? opts.onSaved : _in.onSaved;
    if (!wiredPanes.has(_in.pane)) { wiredPanes.add(_in.pane); _in.wire(_in.pane); }
    if (typeof SupplierHistory !== 'undefined') SupplierHistory.load().then(() => quietRedraw(), () => {});
    const back = _in.restore();
    paint();
    focusId('pvSupplier');
    if (back) {
      toast(`Kept from last time — ${_in.plural(_in.S.lines.length, 'line', 'lines')}${text(_in.S.supplier) ? ` from ${text(_in.S.supplier)}` : ''}, still unsaved.`
        + (_in.S.shelfWas && _in.S.shelfWas.length ? ' Part of its stock is already on the shelf from a save that stopped — saving will not add it twice.' : ''));
      if (text(_in.S.supplier)) _in.loadAdvance(_in.S.supplier);
    }
    if (!_in.S.nextNo && !_in.S.editing) _in.peekNo();
    _in.parked().catch(() => {});
  }

  // ---- Taking what a box holds ----

  const NUM_FIELDS = { qty: 'qty', free: 'free', rate: 'rate', sch: 'schemePct', mrp: 'mrp', sale: 'sale', ptr: 'ptr', pts: 'pts', disp: 'disp' };
  const REFILLS = new Set(['qty', 'free', 'rate', 'sch', 'disc', 'mrp', 'gst', 'unit']);

  // Answers whether the line changed.
  function take(el) {
    const row = el.closest('tr[data-line]');
    const col = el.getAttribute('data-col');
    if (!row || !col || col === 'name') return false;
    const line = _in.S.lines[Number(row.getAttribute('data-line'))];
    if (!line) return false;
    const v = el.value;
    let changed = false;
    const put = (k, val) => { if (line[k] !== val) { line[k] = val; changed = true; } };
    if (NUM_FIELDS[col]) put(NUM_FIELDS[col], num(v));
    else if (col === 'disc') put(line.discFlat ? 'discAmt' : 'discPct', num(v));
    else if (col === 'batch') put('batchNo', v.trim());
    else if (col === 'exp') put('exp', Dates.expiryShow(v));
    else if (col === 'dealBuy' || col === 'dealFree') put(col, v.trim());
    else if (col === 'gst') put('gstRate', v);
    else if (col === 'unit' && el.tagName === 'SELECT') changed = switchUnit(line, v);
    else if (col === 'company') {
      const shown = lineUnits(line).mfr;
      if (v.trim() !== shown && v.trim()) {
        line._units = Object.assign({}, line._units || {}, { mfr: v.trim(), overMfr: true });
        delete line._units.mfrGuess;
        changed = true;
      }
    }
    if (!changed) return false;
    if (LEVELS.includes(col)) {
      line.lvAuto = Object.assign({}, line.lvAuto, { [col]: false });
      if (col === 'ptr') refill(line, 'ptr');
    } else if (REFILLS.has(col)) refill(line);
    return true;
  }

  function nextCell(i, col, step, withCompany) {
    const list = [..._in.pane.querySelectorAll(`tr[data-line="${i}"] [data-col]`)]
      .filter((el) => el.getAttribute('data-col') !== 'name' && (withCompany || el.getAttribute('data-col') !== 'company'));
    const at = list.findIndex((el) => el.getAttribute('data-col') === col);
    return list[at + step] || null;
  }

  function sameColumn(i, col) {
    if (cell(i, col)) return cell(i, col);
    const order = cols();
    const at = order.indexOf(col);
    for (let k = at + 1; k < order.length; k++) if (cell(i, order[k])) return cell(i, order[k]);
    for (let k = at - 1; k >= 0; k--) if (cell(i, order[k])) return cell(i, order[k]);
    return null;
  }

  function atEdge(el, right) {
    if (el.tagName === 'SELECT' || el.tagName === 'BUTTON') return true;
    const s = safe(() => el.selectionStart);
    const e = safe(() => el.selectionEnd);
    if (s === null || e === null) return true;          // a number box: no caret to read
    const len = el.value.length;
    if (s === 0 && e === len) return true;               // walked into: all selected
    if (s !== e) return false;
    return right ? e === len : s === 0;
  }

  function gridKey(e, el) {
    const row = el.closest('tr[data-line]');
    const i = Number(row.getAttribute('data-line'));
    const col = el.getAttribute('data-col');
    const go = (target) => { paint(); if (typeof target === 'function') target(); };
    if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      if (col === 'company' && !el.value.trim() && el.placeholder) {
        el.value = el.placeholder;   // an empty box showing a guess takes the guess
      }
      if (col === 'unit' && el.tagName === 'BUTTON') { openUnits(i, true); return; }
      take(el);
      const next = nextCell(i, col, 1, false);
      const nextCol = next && next.getAttribute('data-col');
      go(() => (nextCol ? focusEl(cell(i, nextCol)) : toItem()));
      return;
    }
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      take(el);
      const j = i + (e.key === 'ArrowDown' ? 1 : -1);
      go(() => (j >= 0 && j < _in.S.lines.length ? focusEl(sameColumn(j, col)) : toItem()));
      return;
    }
    if ((e.key === 'ArrowRight' || e.key === 'ArrowLeft') && !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      const right = e.key === 'ArrowRight';
      if (!atEdge(el, right)) return;
      e.preventDefault();
      take(el);
      const next = nextCell(i, col, right ? 1 : -1, true);
      const nextCol = next && next.getAttribute('data-col');
      go(() => (nextCol ? focusEl(cell(i, nextCol)) : right ? toItem() : focusEl(cell(i, 'name'))));
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      take(el);
      go(() => toItem());
    }
  }

  // ---- Finding a medicine: one query for the three boxes ----

  const norm = (v) => text(v).toLowerCase().replace(/\s+/g, ' ');
  // The shelf's names, kept while the list is the same: a keystroke must not walk 5,000 names twice.
  let namesOf = { list: null, size: -1, set: new Set() };
  function shelfNames() {
    if (namesOf.list !== _in.meds || namesOf.size !== _in.meds.length) {
      namesOf = { list: _in.meds, size: _in.meds.length, set: new Set(_in.meds.map((m) => norm(m && m.name))) };
    }
    return namesOf.set;
  }
  // One answer per query, national rows and shelf: the keys and the drawing share it.
  let offered = { key: null, hits: [], all: [] };
  function refresh() {
    const k = [_in.query, _in.nat.q, _in.nat.rows.length, _in.meds.length].join('\u0001');
    if (offered.key === k && offered.list === _in.meds) return offered;
    const q = norm(_in.query);
    const hits = q && typeof Search !== 'undefined' ? Search.rank(_in.meds, _in.query, 10) : [];
    const all = hits.map((p) => ({ p }));
    if (q) {
      const names = shelfNames();
      if (_in.nat.q === _in.query) for (const row of _in.nat.rows) if (!names.has(norm(row.name))) all.push({ row });
      if (!names.has(q)) all.push({ door: text(_in.query) });
    }
    offered = { key: k, list: _in.meds, hits, all };
    return offered;
  }
  const shelfHits = () => refresh().hits;
  const offers = () => refresh().all;

  function boxOf(w) {
    if (!_in.pane) return null;
    if (w === 'top') return _in.pane.querySelector('#pu-entry');
    if (w === 'row') return _in.pane.querySelector('#pu-rowentry');
    const i = Number(String(w).slice(5));
    return cell(i, 'name');
  }
  function dropOffers() {
    const list = _in.pane && _in.pane.querySelector('.pv-offers');
    if (list) { list.hidden = true; list.innerHTML = ''; }
    placedUnder = null;
  }

  function drawOffers() {
    const list = _in.pane.querySelector('.pv-offers');
    const box = boxOf(_in.where);
    const all = offers();
    if (!box || !all.length) { dropOffers(); return; }
    pick = Math.max(0, Math.min(pick, all.length - 1));
    const salt = typeof SaltUI !== 'undefined' && SaltUI && typeof SaltUI.on === 'function' && SaltUI.on();
    const shelf = all.filter((o) => o.p);
    const parts = [];
    let k = 0;
    const lit = () => (k === pick ? ' on' : '');
    if (shelf.length) {
      parts.push('<div class="pv-of-head"><span>Medicine</span><span>Pack</span><span>Stock</span></div>');
      for (const o of shelf) {
        const ex = extraOf(o.p);
        parts.push(`<div class="pv-of${lit()}" data-k="${k}"><span>${esc(o.p.name)}${salt && ex.salt ? `<small>${esc(ex.salt)}</small>` : ''}</span>`
          + `<span>${esc(ex.pack || o.p.unit || '')}</span><span>${esc(Money.qty(o.p.quantity))} in stock</span></div>`);
        k++;
      }
    }
    const rows = all.filter((o) => o.row);
    if (rows.length) {
      if (!shelf.length) parts.push('<div class="pv-of-title">Not on your shelf — from the national list</div>');
      for (const o of rows) {
        const r = o.row;
        parts.push(`<div class="pv-of pv-nat${lit()}" data-k="${k}" title="${esc(`Add ${r.name} to your shelf and onto this bill`)}">`
          + `<span>${esc(r.name)}${r.salt ? `<small>${esc(r.salt)}</small>` : ''}</span><span>${esc(r.mfr || '')}</span><span>${r.mrp ? esc(money(r.mrp)) : ''}</span></div>`);
        k++;
      }
    } else if (!shelf.length && natPending()) {
      parts.push('<div class="pv-of-title">Nothing on your shelf matches. Looking it up…</div>');
    }
    const door = all.find((o) => o.door !== undefined);
    if (door) {
      parts.push(`<div class="pv-of pv-door${lit()}" data-k="${k}"><b>Add “${esc(door.door)}” as a new medicine</b>`
        + '<small>It goes on the shelf and straight onto this bill · Alt+C</small></div>');
    }
    // The box does not move while it is typed in: its place is read when the list opens under it.
    const at = list.hidden || placedUnder !== box ? box.getBoundingClientRect() : null;
    list.innerHTML = parts.join('');
    list.hidden = false;
    if (at) { place(list, at); placedUnder = box; }
  }
  let placedUnder = null;
  const natPending = () => natTimer !== 0 || (natAsked === _in.query && _in.nat.q !== _in.query);

  // Held to the window, not the scrolling sheet: opens upwards when the room below is short.
  function place(list, r) {
    const h = window.innerHeight || 800;
    const below = h - r.bottom;
    const above = r.top;
    list.style.left = r.left + 'px';
    list.style.width = Math.max(r.width, 560) + 'px';
    if (below < 260 && above > below) {
      list.style.top = '';
      list.style.bottom = (h - r.top) + 'px';
      list.style.maxHeight = (above - 12) + 'px';
    } else {
      list.style.bottom = '';
      list.style.top = r.bottom + 'px';
      list.style.maxHeight = (below - 12) + 'px';
    }
  }

  function askNational() {
    clearTimeout(natTimer);
    natTimer = 0;
    const q = _in.query;
    const t = text(q);
    if (t.length < 3 || natAsked === q || typeof Master === 'undefined' || typeof Master.search !== 'function') return;
    if (shelfHits().some((p) => norm(p.name).startsWith(norm(t)))) return;
    const from = _in.where;
    natTimer = setTimeout(async () => {
      natTimer = 0;
      natAsked = q;
      let rows = [];
      try { rows = await Master.search(t, 6); } catch { rows = []; }
      if (_in.query !== q) return;     // the word has changed since
      _in.nat = { q, rows: Array.isArray(rows) ? rows : [] };
      pick = 0;
      const box = boxOf(from);
      if (_in.where === from && box && document.activeElement === box && !dialogOpen()) drawOffers();
    }, NATIONAL_WAIT_MS);
  }

  function typed(box, w) {
    if (_in.where !== w) { _in.where = w; _in.nat = { q: '', rows: [] }; }
    _in.query = box.value;
    pick = 0;
    drawOffers();
    askNational();
  }

  function takeOffer(o) {
    if (!o) return;
    if (o.p) putOn(o.p);
    else if (o.row) addNew({ row: o.row });
    else if (o.door !== undefined) addNew({ name: o.door });
  }

  function putOn(p) {
    dropOffers();
    if (String(_in.where).startsWith('line:')) { changeMedicine(Number(_in.where.slice(5)), p); return; }
    lastBox = _in.where === 'row' ? 'row' : 'top';
    _in.S.lines.push(lineOf(p));
    _in.query = '';
    _in.where = lastBox;
    _in.nat = { q: '', rows: [] };
    paint();
    focusEl(cell(_in.S.lines.length - 1, 'batch'));
  }

  const CARRIED = ['rate', 'mrp', 'sale', 'ptr', 'pts', 'disp', 'gstRate', 'dealBuy', 'dealFree'];
  function changeMedicine(i, p) {
    const line = _in.S.lines[i];
    if (!line) return;
    // What still holds the old medicine's own figure takes the new one's; a hand's figure stays.
    const wasNew = lineOf(line.p);
    const now = lineOf(p);
    for (const k of CARRIED) if (String(line[k]) === String(wasNew[k])) line[k] = now[k];
    line.p = p;
    line.lvAuto = {};
    delete line.unit;
    refill(line);
    _in.query = '';
    _in.where = lastBox;
    _in.nat = { q: '', rows: [] };
    paint();
    focusEl(cell(i, 'batch'));
    toast(`Line ${i + 1} is now ${text(p.name)}`);
  }

  function itemKey(e, box, w) {
    if (e.isComposing || !['ArrowDown', 'ArrowUp', 'Enter', 'Escape', 'o', 'O'].includes(e.key)) return;
    const all = text(box.value) ? offers() : [];
    const open = all.length > 0;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (!open) return;
      e.preventDefault();
      e.stopPropagation();
      pick = Math.max(0, Math.min(all.length - 1, pick + (e.key === 'ArrowDown' ? 1 : -1)));
      drawOffers();
    } else if (e.key === 'Enter') {
      if (!open) return;
      e.preventDefault();
      e.stopPropagation();
      takeOffer(all[pick]);
    } else if (e.key === 'Escape') {
      if (!text(box.value)) return;     // an empty box: Esc means back
      e.preventDefault();
      e.stopPropagation();
      box.value = '';
      _in.query = '';
      dropOffers();
    } else if ((e.key === 'o' || e.key === 'O') && e.altKey && !e.ctrlKey && !e.metaKey) {
      saltFinder(e, all);
    }
  }

  function saltFinder(e, all) {
    if (typeof SaltUI === 'undefined' || !SaltUI || typeof SaltUI.on !== 'function' || !SaltUI.on()) return;
    e.preventDefault();
    const litMed = all[pick] && all[pick].p;
    const q = litMed && extraOf(litMed).salt ? extraOf(litMed).salt : text(_in.query);
    SaltUI.finder(q, { list: _in.meds, onPick: (m) => putOn(m), onMarket: (row) => addNew({ row }) });
  }

  function nameKey(e, box) {
    const i = Number(box.closest('tr[data-line]').getAttribute('data-line'));
    const line = _in.S.lines[i];
    const differs = text(box.value) !== text(line.p && line.p.name);
    if (differs) {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        giveUp(i, true);
        return;
      }
      itemKey(e, box, 'line:' + i);
      return;
    }
    if (e.key === 'Enter') { e.preventDefault(); focusEl(cell(i, 'batch')); } else if (e.key === 'ArrowRight' && atEdge(box, true)) {
      e.preventDefault(); focusEl(cell(i, 'company'));
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const j = i + (e.key === 'ArrowDown' ? 1 : -1);
      if (j >= 0 && j < _in.S.lines.length) focusEl(cell(j, 'name')); else toItem();
    } else if (e.key === 'Escape') { e.preventDefault(); toItem(); }
  }

  function giveUp(i, stay) {
    clearTimeout(_in.giveUpTimer);
    if (_in.where !== 'line:' + i) return;
    _in.query = '';
    _in.where = lastBox;
    _in.nat = { q: '', rows: [] };
    dropOffers();
    const box = cell(i, 'name');
    if (box && _in.S.lines[i]) box.value = text(_in.S.lines[i].p && _in.S.lines[i].p.name);
    if (stay && box) focusEl(box);
  }

  // ---- The new-medicine dialog ----

  function addNew({ name = '', row = null } = {}) {
    if (adding || _in.saving || typeof Billing === 'undefined') return;
    adding = true;
    const changing = String(_in.where).startsWith('line:') ? Number(_in.where.slice(5)) : null;
    dropOffers();
    const m = row && typeof Master !== 'undefined' ? Master.asMedicine(row) : null;
    const saltOn = typeof SaltUI !== 'undefined' && SaltUI && typeof SaltUI.on === 'function' && SaltUI.on();
    let startName = m ? m.name : text(name);
    let startSalt = m ? m.salt : '';
    const known = saltOn && typeof Salt !== 'undefined' ? Salt.known(_in.meds.concat(_in.nat.rows.map((r) => ({ extra: { salt: r.salt } })))).slice(0, 400) : [];
    if (!m && saltOn && typeof Salt !== 'undefined' && startName && Salt.looksLike(startName, known)) {
      startSalt = known.find((s) => Salt.same(s, startName)) || startName;
      startName = '';
    }
    const heading = startName ? `Add ${startName}` : 'A new medicine';
    const from = m ? `From the national list — ${[m.brand, m.salt].filter(Boolean).join(' · ')}. ` : 'Just enough to bill it. ';
    const h = `<h3>${esc(heading)}</h3><p class="sub">${esc(from)}The batch, expiry, quantity and rate come from the line you are about to type.</p>`
      + '<div class="pv-new">'
      + `<label>Medicine<input name="name" value="${esc(startName)}" placeholder="As printed on the pack"></label>`
      + `<label>Company<input name="brand" value="${esc(m ? m.brand : '')}"></label>`
      + (saltOn ? `<label>Salt<input name="salt" list="pvSalts" value="${esc(startSalt)}" placeholder="Pantoprazole (40mg)"><datalist id="pvSalts">${known.map((s) => `<option value="${esc(s)}">`).join('')}</datalist></label>` : '')
      + `<label>Sold as<input name="unit" value="${esc(m ? m.unit : 'Strip')}"></label>`
      + '<label>GST %<select name="gst"><option>5%</option><option>18%</option><option>0%</option></select></label>'
      + '<label>HSN<input name="hsn" value="3004" placeholder="3004"></label>'
      + `<label>MRP<input name="mrp" type="number" value="${esc(m && m.mrp ? m.mrp : '')}"></label>`
      + (sellsToFirms() ? '<label>Trade rate<input name="trade" type="number" placeholder="from rule"></label>' : '')
      + '</div><p class="pv-new-err" hidden></p>'
      + '<div class="modal-actions"><button type="button" class="primary" data-add>Add and put on this bill</button></div>';
    Billing.modal(h, (back, close) => {
      const f = (n) => back.querySelector(`[name="${n}"]`);
      const btn = back.querySelector('[data-add]');
      const err = back.querySelector('.pv-new-err');
      const say = (w) => { err.textContent = w; err.hidden = false; };
      btn.addEventListener('click', async () => {
        const nm = text(f('name').value);
        if (!nm) { say('It needs a name.'); return; }
        btn.disabled = true;
        btn.textContent = 'Adding…';
        const extra = { app: 'pharmacy', batches: [] };
        const trade = f('trade') ? num(f('trade').value) : 0;
        if (trade > 0) extra.wholesalePrice = trade;
        if (m) {
          if (m.salt) extra.salt = m.salt;
          if (m.form) extra.form = m.form;
          if (m.unitsPerPack > 1) { extra.unitsPerPack = m.unitsPerPack; extra.looseUnit = 'Tab'; }
          if (m.img) extra.img = m.img;
          if (m.rx) extra.rx = 1;
          if (m.mkey) extra.mkey = m.mkey;
        }
        if (f('salt') && text(f('salt').value)) extra.salt = text(f('salt').value);
        const body = {
          name: nm, brand: text(f('brand').value), unit: text(f('unit').value) || 'Strip', category: 'Health',
          quantity: 0, mrp: num(f('mrp').value), sellingPrice: 0, purchasePrice: 0,
          gstRate: f('gst').value || '5%', gstType: 'include', hsnCode: text(f('hsn').value) || '3004', extra,
        };
        let p;
        try {
          const a = await API.request('/products', { method: 'POST', body });
          p = a && isObj(a.product) ? a.product : a;
          if (!idOf(p)) throw new Error('The server did not return it');
        } catch (e) {
          btn.disabled = false;
          btn.textContent = 'Add and put on this bill';
          say(e && e.message ? e.message : 'Could not add it.');
          return;
        }
        _in.meds.unshift(p);
        adding = false;
        close();
        if (changing !== null) _in.where = 'line:' + changing;
        putOn(p);
        toast(`${text(p.name)} added to your shelf`);
      });
    }, () => { adding = false; });
  }

  // ---- The units dialog ----

  function openUnits(i, fromEnter) {
    const line = _in.S.lines[i];
    if (!line || typeof Billing === 'undefined') return;
    const lu = lineUnits(line);
    const first = line.unit && line.unit !== lu.unit ? lu.unit : lu.unit || text(line.p.unit) || 'Strip';
    const kinds = UNIT_KINDS.includes(first) ? UNIT_KINDS : [first].concat(UNIT_KINDS);
    const per = lu.per || lu.perGuess || '';
    const loose = lu.loose || (per ? 'Tab' : '');
    const h = `<h3>${esc(text(line.p.name))}</h3><p class="sub">Units and company, as they will be saved on this medicine with the bill. Enter goes to the next box; ← → move between them.</p>`
      + '<div class="pv-units">'
      + `<label>1st unit — what the shelf counts<select name="unit">${kinds.map((k) => `<option${k === first ? ' selected' : ''}>${esc(k)}</option>`).join('')}</select></label>`
      + `<label>2nd unit — what one is cut into<select name="loose"><option value="">—</option>${LOOSE_KINDS.map((k) => `<option${k === loose ? ' selected' : ''}>${esc(k)}</option>`).join('')}</select></label>`
      + `<label>1 = ? of the 2nd unit<input name="per" type="number" step="1" placeholder="15" value="${esc(per)}"></label>`
      + `<label>Company<input name="mfr" value="${esc(lu.mfr || lu.mfrGuess)}"></label>`
      + '</div><div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button><button type="button" class="primary" data-use>Use these</button></div>';
    Billing.modal(h, (back, close) => {
      const f = (n) => back.querySelector(`[name="${n}"]`);
      const sync = () => {
        const cut = BREAKS.includes(f('unit').value);
        f('loose').disabled = !cut;
        f('per').disabled = !cut;
        if (cut && !f('loose').value) f('loose').value = 'Tab';
      };
      f('unit').addEventListener('change', sync);
      sync();
      const boxes = ['unit', 'loose', 'per', 'mfr'].map(f);
      back.addEventListener('keydown', (e) => {
        if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
        const el = e.target;
        if (el.tagName === 'SELECT') return;
        if (!atEdge(el, e.key === 'ArrowRight')) return;
        const list = boxes.filter((b) => !b.disabled);
        const at = list.indexOf(el);
        const next = list[at + (e.key === 'ArrowRight' ? 1 : -1)];
        if (next) { e.preventDefault(); focusEl(next); }
      });
      back.querySelector('[data-cancel]').addEventListener('click', () => close());
      back.querySelector('[data-use]').addEventListener('click', () => {
        setUnits(line, { unit: f('unit').value, loose: f('loose').value, per: f('per').value, mfr: f('mfr').value });
        refill(line);
        close();
        paint();
        focusEl(fromEnter ? cell(i, 'free') : cell(i, 'unit') || itemBox());
      });
    });
  }

  // ---- Reading a bill into the voucher ----

  async function readBill(source, btn) {
    if (typeof Scan === 'undefined' || !Scan || typeof Scan.run !== 'function') return;
    const buttons = [..._in.pane.querySelectorAll('[data-read]')];
    const was = btn.innerHTML;
    buttons.forEach((b) => { b.disabled = true; });
    btn.textContent = source === 'sheet' ? 'Reading the sheet…' : 'Reading the bill…';
    let got;
    try { got = await Scan.run(_in.meds, source); } catch (e) {
      buttons.forEach((b) => { b.disabled = false; });
      btn.innerHTML = was;
      toast(e && e.message ? e.message : 'Could not read the bill', true);
      return;
    }
    buttons.forEach((b) => { b.disabled = false; });
    btn.innerHTML = was;
    if (!got) return;
    if (!text(_in.S.supplier) && text(got.supplier)) _in.S.supplier = text(got.supplier);
    if (!text(_in.S.billNo) && text(got.billNo)) _in.S.billNo = text(got.billNo);
    if (Dates.day(got.billDate)) _in.S.billDate = Dates.day(got.billDate);
    if (!num(_in.S.billDiscount) && num(got.billDiscount) > 0) _in.S.billDiscount = num(got.billDiscount);
    const lines = Array.isArray(got.lines) ? got.lines : [];
    // Only a bill read alone onto the voucher can be checked by what it says is payable.
    _in.S.billPayable = !_in.S.lines.length && num(got.payable) > 0 ? num(got.payable) : 0;
    if (_in.S.rateIncl && lines.length) {
      if (!_in.S.lines.length) {
        _in.S.rateIncl = false;
        toast('The bill prints rates before GST — this voucher now reads them that way');
      } else {
        for (const l of lines) {
          const k = 1 + Money.rate(l.gstRate) / 100;
          l.rate = Money.roundAt(num(l.rate) * k, 4);
          if (num(l.discAmt)) l.discAmt = Money.roundAt(num(l.discAmt) * k, 4);
        }
      }
    }
    for (const l of lines) {
      const sch = isObj(extraOf(l.p).scheme) ? extraOf(l.p).scheme : null;
      if (sch && num(sch.buy) && num(sch.free)) { l.dealBuy = String(sch.buy); l.dealFree = String(sch.free); } else if (num(l.free) > 0) {
        l.dealBuy = String(num(l.qty)); l.dealFree = String(num(l.free));
      } else { l.dealBuy = ''; l.dealFree = ''; }
      _in.S.lines.push(l);
      refill(l);
    }
    paint();
    const made = num(got.created);
    toast(`Read ${lines.length} lines${made ? ` · ${made} new ${made === 1 ? 'medicine' : 'medicines'} added` : ''}`);
    const refused = Array.isArray(got.refused) ? got.refused.map(text).filter(Boolean) : [];
    if (refused.length) toast(`Could not add: ${refused.join(', ')} — put these on by hand`, true);
    const atMrp = lines.filter((l) => num(l.mrp) > 0 && num(l.rate) >= num(l.mrp) - HALF_PAISA).length;
    if (atMrp) toast(`${atMrp} ${atMrp === 1 ? 'line has' : 'lines have'} the rate at the MRP — check the bill's rate column (marked on the row)`, true);
    const odd = lines.filter(misread).length;
    if (odd) toast(`${odd} ${odd === 1 ? 'line does' : 'lines do'} not add up as read — check ${odd === 1 ? 'it' : 'them'} against the bill (marked on the row)`, true);
    if (_in.payableApart()) toast(apartSaying(), true);
  }
  const apartSaying = () => `The lines come to ${money(totals().payable)}; the bill says ${money(_in.S.billPayable)} payable — check for a line misread or missing`;

  Object.assign(_in, {
    GIVE_UP_MS, addNew, boxOf, cell, dialogOpen, dropOffers, esc, fig, focusEl, focusId, giveUp,
    gridKey, itemKey, money, nameKey, offers, onScreen, openUnits, paint, quietRedraw, readBill,
    take, takeOffer, toItem, toast, typed,
  });
  Object.assign(Purchase, {
    draw,
  });
})();
