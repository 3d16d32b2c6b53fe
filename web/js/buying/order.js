// The reorder list and purchase order: what is at or below its reorder level,
// who last supplied it at what real unit cost, and the order as text or paper.
// Nothing is filed or stored; the list is built afresh each time it is drawn.
const Order = (() => {
  const CAP = 500;
  const HALF_PAISA = 0.005;
  const THIN = 10;

  const text = (v) => (v === null || v === undefined ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const toast = (msg, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(msg, bad); };
  const saltOf = (p) => text(p && p.extra && p.extra.salt).trim();
  const sellPrice = (p) => (num(p && p.sellingPrice) > 0 ? num(p.sellingPrice) : num(p && p.mrp));

  const state = { lines: [], supplier: '', pane: null, medicines: [] };

  // Furthest below its level first; every line starts ticked.
  function build(medicines) {
    const out = [];
    for (const p of Array.isArray(medicines) ? medicines : []) {
      if (!p || typeof p !== 'object') continue;
      const min = num(p.minStock);
      if (!(min > 0)) continue;
      const have = Bill.stockOf(p);
      if (have > min) continue;
      out.push({ p, have, min, qty: Math.max(1, Math.round(2 * min - have)), picked: true });
    }
    return out.sort((a, b) => a.have / a.min - b.have / b.min);
  }

  const drawn = () => state.lines.slice(0, CAP);
  const chosen = () => drawn().filter((l) => l.picked && num(l.qty) > 0);

  function asText() {
    const shop = Settings.shop() || {};
    const out = ['Purchase order' + (state.supplier ? ' — ' + state.supplier : ''), 'From: ' + text(shop.shopName),
      'Date: ' + Dates.paperDate(new Date()), ''];
    chosen().forEach((l, i) => {
      const unit = text(l.p.unit).trim();
      out.push(`${i + 1}. ${text(l.p.name)}${unit ? ' (' + unit + ')' : ''} — ${Money.qty(num(l.qty))}`);
    });
    out.push('', 'Total items: ' + chosen().length);
    return out.join('\n');
  }

  function addressTo(name) {
    state.supplier = text(name);
    toast('Order addressed to ' + state.supplier);
    paint();
  }

  // The last three firms, each with its margin on the shop's price and the cheapest marked.
  function suppliersCell(l) {
    const list = SupplierHistory.forMedicine(l.p.name, 3);
    if (!list.length) return '<span class="muted">Not bought before</span>';
    const low = Math.min(...list.map((e) => e.unitCost));
    const price = sellPrice(l.p);
    return list.map((e) => {
      const m = SupplierHistory.marginOn(e, price);
      const cls = m === null ? '' : m < 0 ? ' loss' : m < THIN ? ' thin' : '';
      const times = SupplierHistory.timesSupplied(l.p.name, e.supplier);
      const cheapest = e.unitCost - low < HALF_PAISA ? ' <b class="or-cheap" title="Cheapest of these">cheapest</b>' : '';
      return `<button type="button" class="or-sup${cls}" data-sup="${esc(e.supplier)}">${esc(e.supplier)} · ${esc(Money.money(e.unitCost))}`
        + ` · ${m === null ? '—' : Math.round(m) + '%'}${times > 1 ? ' · ' + times + '×' : ''}${cheapest}</button>`;
    }).join(' ');
  }

  function paint() {
    const pane = state.pane;
    if (!pane) return;
    const rows = drawn();
    const ticked = rows.filter((l) => l.picked).length;
    const many = state.lines.length > CAP;
    const head = `<div class="pg-head"><div class="pg-title">Purchase order</div><div class="pg-sub">What is running out, and who last supplied it</div>`
      + `<div class="pg-note">${ticked} of ${rows.length} ticked${many ? ' · ' + state.lines.length + ' are low' : ''}</div></div>`;
    const bar = `<div class="topbar"><button type="button" data-add>+ Add a medicine</button><button type="button" data-compare>Compare suppliers</button>`
      + `<button type="button" data-copy>Copy the list</button><button type="button" data-print>Print</button>`
      + `<span class="or-to">${state.supplier ? 'To: <b>' + esc(state.supplier) + '</b>' : ''}</span></div>`;
    if (!state.lines.length) {
      pane.innerHTML = head + bar + '<p class="ls-empty">Nothing is below its reorder level. Set “Reorder below” on a medicine and it will appear here when it runs low.</p>';
      wire(pane);
      return;
    }
    const body = rows.map((l, i) => {
      const out = l.have <= 0;
      return `<tr data-i="${i}"${out ? ' class="or-out"' : ''}><td><input type="checkbox" data-tick${l.picked ? ' checked' : ''}></td>`
        + `<td>${esc(l.p.name)}${saltOf(l.p) ? `<div class="ls-under">${esc(saltOf(l.p))}</div>` : ''}</td>`
        + `<td class="num ${out ? 'out' : 'low'}">${esc(Money.qty(l.have))}</td><td class="num">${esc(Money.qty(l.min))}</td>`
        + `<td><input type="number" min="0" step="1" class="or-qty" data-qty value="${esc(l.qty)}"></td><td>${suppliersCell(l)}</td></tr>`;
    }).join('');
    const foot = many ? `<p class="ls-more">Showing the first ${CAP} of ${state.lines.length}, the ones furthest below their level. Order these, and the rest appear the next time this is opened.</p>` : '';
    pane.innerHTML = head + bar + `<div class="tablewrap"><table class="grid or-table"><thead><tr><th></th><th>Medicine</th><th class="num">In stock</th>`
      + `<th class="num">Level</th><th>Order</th><th>Last supplied by</th></tr></thead><tbody>${body}</tbody></table>${foot}</div>`;
    wire(pane);
  }

  function wire(pane) {
    const on = (sel, fn) => { const el = pane.querySelector(sel); if (el) el.addEventListener('click', fn); };
    on('[data-add]', addDialog);
    on('[data-compare]', compare);
    on('[data-copy]', copy);
    on('[data-print]', print);
    const lineOf = (el) => drawn()[Number(el.closest('tr[data-i]').dataset.i)];
    pane.querySelectorAll('[data-tick]').forEach((b) => b.addEventListener('change', () => { lineOf(b).picked = b.checked; paint(); }));
    pane.querySelectorAll('[data-qty]').forEach((b) => b.addEventListener('change', () => { lineOf(b).qty = Math.max(0, num(b.value)); paint(); }));
    pane.querySelectorAll('[data-sup]').forEach((b) => b.addEventListener('click', () => addressTo(b.dataset.sup)));
  }

  function compare() {
    const lines = chosen();
    if (!lines.length) { toast('Tick at least one medicine', true); return; }
    const wanted = {}, prices = {};
    for (const l of lines) { wanted[l.p.name] = (wanted[l.p.name] || 0) + num(l.qty); prices[l.p.name] = sellPrice(l.p); }
    const ranked = SupplierHistory.compare(wanted, prices);
    if (!ranked.length) { toast('None of these have been bought before — nothing to compare', true); return; }
    const rows = ranked.map((r, i) => `<tr><td><button type="button" class="linkish" data-pick="${i}">${esc(r.supplier)}</button></td>`
      + `<td>Covers ${r.covers} of ${lines.length}</td><td>${r.avgMargin === null ? '' : Math.round(r.avgMargin) + '% margin'}</td>`
      + `<td class="num">${esc(Money.money(r.cost))}</td></tr>`).join('');
    Billing.modal(`<h3>Who to order from</h3><div class="sub">At the prices each firm last charged. The cost is what those lines actually came to — trade discount, scheme and free goods already in it — not the rate on the bill.</div>`
      + `<table class="grid or-compare"><tbody>${rows}</tbody></table>`, (back, close) => {
      back.querySelectorAll('[data-pick]').forEach((b) => b.addEventListener('click', () => {
        close();
        addressTo(ranked[Number(b.dataset.pick)].supplier);
      }));
    });
  }

  function addDialog() {
    Billing.modal('<h3>Add a medicine to the order</h3><input type="search" data-find placeholder="Type to find it"><div class="or-found" data-found></div>', (back, close) => {
      const box = back.querySelector('[data-find]');
      const found = back.querySelector('[data-found]');
      let hits = [];
      let lit = 0;
      const light = (i) => {
        lit = Math.max(0, Math.min(hits.length - 1, i));
        found.querySelectorAll('[data-hit]').forEach((b, k) => { b.classList.toggle('on', k === lit); b.setAttribute('aria-selected', String(k === lit)); });
        const on = found.querySelector('.or-hit.on');
        if (on && on.scrollIntoView) on.scrollIntoView({ block: 'nearest' });
      };
      const list = () => {
        const q = box.value;
        hits = q.trim() ? Search.rank(state.medicines, q, 30) : state.medicines.slice(0, 30);
        found.innerHTML = hits.map((p, i) => `<button type="button" class="or-hit" data-hit="${i}"><b>${esc(p.name)}</b>`
          + `${saltOf(p) ? ' <span class="muted">' + esc(saltOf(p)) + '</span>' : ''} · ${esc(Bill.stockWords(p))}`
          + ` · ${esc(Money.money(num(p.purchasePrice)))}</button>`).join('');
        light(0);
      };
      box.addEventListener('input', list);
      // The caret stays in the box: arrows move the lit medicine, Enter takes it.
      box.addEventListener('keydown', (e) => {
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') { e.preventDefault(); light(lit + (e.key === 'ArrowDown' ? 1 : -1)); }
        else if (e.key === 'Enter' && hits.length) { e.preventDefault(); take(hits[lit]); }
      });
      found.addEventListener('click', (e) => {
        const b = e.target.closest('[data-hit]');
        if (b) take(hits[Number(b.dataset.hit)]);
      });
      const take = (p) => {
        close();
        if (p && !state.lines.some((l) => l.p === p || (p._id && l.p._id === p._id))) {
          const min = num(p.minStock);
          state.lines.unshift({ p, have: Bill.stockOf(p), min, qty: min > 0 ? Math.max(1, Math.round(min)) : 1, picked: true });
        }
        paint();
      };
      list();
      setTimeout(() => box.focus(), 0);
    });
  }

  async function copy() {
    if (!chosen().length) { toast('Tick at least one medicine', true); return; }
    const words = asText();
    const ok = await Export.copyText(words);
    if (ok) toast('Order copied — paste it into WhatsApp');
    else toast('Could not copy', true);
  }

  const PAPER_CSS = `.po-paper{font:12px "Segoe UI",sans-serif;margin:28px;color:#000}.po-paper h2{margin:0 0 4px}
    .po-band{display:flex;justify-content:space-between;border:1px solid #000;padding:8px;margin:10px 0}
    .po-paper table{width:100%;border-collapse:collapse;margin:8px 0}.po-paper th,.po-paper td{border:1px solid #000;padding:3px 5px;text-align:left}`;

  function paperHtml() {
    const shop = Settings.shop() || {};
    const addr = [shop.address, shop.phone, shop.drugLicense && 'D.L. ' + shop.drugLicense].filter(Boolean).map(esc).join(' · ');
    const rows = chosen().map((l, i) => `<tr><td>${i + 1}</td><td>${esc(l.p.name)}</td><td>${esc(text(l.p.unit).trim() || '-')}</td>`
      + `<td>${esc(Money.qty(l.have))}</td><td><b>${esc(Money.qty(num(l.qty)))}</b></td></tr>`).join('');
    return `<div class="po-paper"><h2>${esc(shop.shopName || '')}</h2>${addr ? `<div>${addr}</div>` : ''}`
      + `<div class="po-band"><b>PURCHASE ORDER</b><span>${esc(Dates.paperDate(new Date()))}</span><span>To: ${esc(state.supplier || 'Distributor')}</span></div>`
      + `<table><thead><tr><th>#</th><th>Medicine</th><th>Pack</th><th>In stock</th><th>Order</th></tr></thead><tbody>${rows}</tbody></table>`
      + `<p>Total items: ${chosen().length}</p><p>Please supply with batch and expiry details. Goods against valid drug licence.</p></div>`;
  }

  function print() {
    if (!chosen().length) { toast('Tick at least one medicine', true); return null; }
    return Promise.resolve(Printer.sheet(paperHtml(), { styles: PAPER_CSS, title: 'Purchase order', size: 'A4', margin: '0mm' }));
  }

  async function draw(pane, medicines) {
    if (!pane) return;
    state.pane = pane;
    state.medicines = Array.isArray(medicines) ? medicines : [];
    state.supplier = '';
    state.lines = [];
    pane.innerHTML = '<p class="ls-empty">Reading what you have bought before…</p>';
    // Neither fails: each falls back to empty.
    await Promise.all([Suppliers.load(), SupplierHistory.load()]);
    if (state.pane !== pane) return;
    state.lines = build(state.medicines);
    paint();
  }

  return { draw, build, asText, CAP, get lines() { return state.lines; }, set lines(v) { state.lines = v; } };
})();
