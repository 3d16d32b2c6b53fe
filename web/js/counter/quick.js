// Quick bill: the shelf and then the national list as a grid of pictures, one
// click to add to the one bill the billing screen shows. Nothing is saved here.
const Quick = (() => {
  const PAGE = 60;
  const STEP = 140;
  const NEAR_END_PX = 900;
  const SEARCH_AFTER_MS = 250;
  const SEARCH_ROWS = 40;
  const SOLD_KEY = 'ph_sold_counts_v1';

  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const idOf = (p) => (p && (p._id != null && p._id !== '' ? p._id : p.id != null ? p.id : '')) || '';
  const extraOf = (p) => (p && p.extra && typeof p.extra === 'object' ? p.extra : {});

  const st = {
    el: null, medicines: () => [], onBill: null, query: '', company: '',
    hits: [], browsed: [], skipped: 0, ended: false, reading: false, browseFor: null,
    searching: false, seq: 0, timer: null, national: [], shown: STEP,
  };

  // ---- Sold counts of this computer.
  let counts = null;
  function soldCounts() {
    if (counts) return counts;
    try {
      const v = JSON.parse(localStorage.getItem(SOLD_KEY) || '{}');
      counts = v && typeof v === 'object' && !Array.isArray(v) ? v : {};
    } catch { counts = {}; }
    return counts;
  }
  const soldOf = (id) => Number(soldCounts()[String(id)]) || 0;
  function sold(invoice) {
    const c = soldCounts();
    let added = false;
    for (const it of (invoice && Array.isArray(invoice.items) ? invoice.items : [])) {
      const id = trim(it && it.productId);
      const q = Number(it && it.qty);
      if (!id || !(q > 0)) continue;
      c[id] = (Number(c[id]) || 0) + q;
      added = true;
    }
    if (added) { try { localStorage.setItem(SOLD_KEY, JSON.stringify(c)); } catch { /* one place lower, no more */ } }
  }

  // ---- Matching and order.
  const squash = (s) => text(s).toLowerCase().replace(/[^a-z0-9]+/g, '');
  const words = (s) => text(s).toLowerCase().split(/[^a-z0-9]+/).filter(Boolean);
  function blobOf(m) {
    const x = extraOf(m);
    const parts = [m && m.name, x.salt || (m && m.salt), (m && m.brand) || (m && m.mfr), m && m.barcode,
      ...(Array.isArray(x.barcodes) ? x.barcodes : [])];
    return parts.map(squash).filter(Boolean).join('|');
  }
  function matches(query, m) {
    const q = squash(query);
    if (!q) return true;
    const blob = blobOf(m);
    if (blob.includes(q)) return true;
    const w = words(query);
    return w.length > 0 && w.every((x) => blob.includes(x));
  }
  function rank(query, m) {
    const q = squash(query);
    const name = squash(m && m.name);
    if (!q || name.startsWith(q)) return 0;
    if (name.includes(q)) return 1;
    const w = words(query);
    if (w.length && w.every((x) => name.includes(x))) return 2;
    return blobOf(m) ? 3 : 4;
  }
  const pictureOf = (m) => (typeof MedImg !== 'undefined' ? MedImg.of(m) : '') || trim(extraOf(m).img) || trim(m && m.img);
  function order(a, b) {
    const sa = a._row ? 0 : soldOf(idOf(a)), sb = b._row ? 0 : soldOf(idOf(b));
    if (sa !== sb) return sb - sa;
    const pa = pictureOf(a) ? 0 : 1, pb = pictureOf(b) ? 0 : 1;
    if (pa !== pb) return pa - pb;
    return text(a.name).localeCompare(text(b.name), undefined, { sensitivity: 'base' });
  }

  // A national row on the grid: the new-medicine fields with the row beside them.
  function fromRow(row) {
    const f = typeof Master !== 'undefined' && Master.asMedicine ? Master.asMedicine(row) : { name: row.name, mrp: row.mrp };
    return Object.assign({}, f, { _row: row, img: trim(row.img), mfr: trim(row.mfr) || trim(f.brand) });
  }
  const companyOf = (m) => trim((m && m.brand) || (m && m.mfr));
  const sameCompany = (m) => !st.company || companyOf(m).toLowerCase() === st.company.trim().toLowerCase();

  function rows() {
    const shelf = st.medicines() || [];
    const q = st.query;
    const searching = trim(q) !== '';
    let mine = shelf.filter((m) => matches(q, m));
    mine = searching ? mine.slice().sort((a, b) => (rank(q, a) - rank(q, b)) || order(a, b)) : mine.slice().sort(order);
    const names = new Set(shelf.map((m) => squash(m.name)));
    let national = (searching ? st.hits : st.browsed).map(fromRow).filter((m) => !names.has(squash(m.name)));
    if (searching) national = national.filter((m) => matches(q, m)).sort(order);
    mine = mine.filter(sameCompany);
    national = national.filter(sameCompany);
    const all = searching ? mine.concat(national) : mine.concat(national).sort(order);
    st.national = all.filter((m) => m._row);
    return { all, shelf: mine.length, national: national.length };
  }

  function find(key) {
    const k = text(key);
    if (k.startsWith('s:')) return (st.medicines() || []).find((m) => String(idOf(m)) === k.slice(2)) || null;
    if (k.startsWith('m:')) return st.national[Number(k.slice(2))] || null;
    return null;
  }
  const keyOf = (m) => (m._row ? 'm:' + st.national.indexOf(m) : 's:' + idOf(m));

  function onBillQty(m) {
    if (m._row || typeof Bill === 'undefined') return 0;
    const id = String(idOf(m));
    return Bill.state.lines.filter((l) => String(l.productId) === id).reduce((a, l) => a + (Number(l.qty) || 0), 0);
  }
  const rupees = (n) => (typeof Money !== 'undefined' ? Money.money(n) : '₹' + Number(n).toFixed(2));

  function tile(m) {
    const key = keyOf(m);
    const off = !!m._row;
    let price = 0;
    if (off) price = Number(m._row.mrp) || 0;
    else {
      try { price = Number(Bill.shelfRate(Bill.firstBatch(m), m).rate) || 0; } catch { price = 0; }
      if (!(price > 0)) price = Number(m.mrp) || 0;
    }
    const stock = off ? 0 : (() => { try { return Bill.stockOf(m); } catch { return 0; } })();
    const qty = onBillQty(m);
    const pic = typeof MedImg !== 'undefined' && MedImg.on() && MedImg.of(m)
      ? MedImg.thumb(m, 118)
      : `<span class="mi-thumb mi-none" style="width:118px;height:118px">${esc(text(m.name).replace(/[^A-Za-z0-9]/g, '').slice(0, 2).toUpperCase())}</span>`;
    const details = typeof MedInfo !== 'undefined' ? MedInfo.button(off ? key : idOf(m)) : '';
    const stockLine = off ? '<div class="qk-stock">Not on shelf</div>'
      : stock > 0 ? `<div class="qk-stock">${esc(stock)} ${esc(m.unit || 'Pcs')} in stock</div>` : '<div class="qk-stock bad">No stock</div>';
    return `<div class="qk-tile${qty ? ' on' : ''}${off ? ' off' : ''}" data-key="${esc(key)}">`
      + `<div class="qk-pic">${pic}${details}</div>`
      + `<div class="qk-name" title="${esc(m.name)}">${esc(m.name)}</div><div class="qk-co">${esc(companyOf(m))}</div>`
      + (price > 0 ? `<div class="qk-price">${esc(rupees(price))}</div>` : '<div class="qk-price bad">No price</div>')
      + stockLine
      + `<button type="button" class="${qty ? 'primary' : 'ghost'}" data-add="${esc(key)}">${qty ? `On bill ×${esc(qty)} · +1` : 'Add'}</button></div>`;
  }

  function paint() {
    const el = st.el;
    if (!el || !el.isConnected) return;
    const r = rows();
    const grid = el.querySelector('[data-grid]');
    const q = trim(st.query);
    let empty = '';
    if (!r.all.length) {
      if (!q) empty = st.reading ? 'Loading the national list…' : 'Nothing here yet. Type a name — the national list has 3.3 lakh medicines to add from.';
      else if (q.length < 3) empty = 'Type three letters to search the national list too.';
      else if (st.searching) empty = 'Searching the national list…';
      else empty = `Nothing called "${q}" on the shelf or the national list.`;
    }
    grid.innerHTML = r.all.length ? r.all.slice(0, st.shown).map(tile).join('') : `<div class="qk-empty">${esc(empty)}</div>`;

    const names = new Set(r.all.map(companyOf).filter(Boolean));
    if (st.company) names.add(st.company);
    const sorted = [...names].sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' }));
    el.querySelector('[data-company]').innerHTML = '<option value="">All companies</option>'
      + sorted.map((c) => `<option${c === st.company ? ' selected' : ''}>${esc(c)}</option>`).join('');

    const more = !q && !st.ended;
    el.querySelector('[data-count]').textContent = st.searching ? 'searching…'
      : `${r.shelf} on shelf` + (r.national ? ` · ${r.national} national${more ? '+' : ''}` : '');
    const held = r.all.length > st.shown;
    const line = el.querySelector('[data-more]');
    line.hidden = !(held || more);
    line.textContent = held ? `Showing ${st.shown} of ${r.all.length} — scroll for more` : 'Loading more of the national list…';

    const bar = el.querySelector('[data-bar]');
    const lines = typeof Bill !== 'undefined' ? Bill.state.lines.length : 0;
    bar.hidden = !lines;
    if (lines) {
      let total = 0;
      try { total = Bill.totals().grandTotal; } catch { total = 0; }
      bar.querySelector('[data-bar-words]').textContent = `${lines} line${lines === 1 ? '' : 's'} on the bill · ${rupees(total)}`;
    }
  }

  async function browse() {
    if (st.reading || trim(st.query)) return;
    if (st.browseFor !== st.company) {
      st.browsed = []; st.skipped = 0; st.ended = false; st.browseFor = st.company;
    }
    if (st.ended) return;
    st.reading = true;
    const was = st.company;
    paint();
    let got = [];
    try { got = typeof Master !== 'undefined' ? await Master.browse({ skip: st.skipped, limit: PAGE, mfr: st.company }) : []; } catch { got = []; }
    st.reading = false;
    if (was !== st.company) { browse(); return; }
    const list = Array.isArray(got) ? got : [];
    if (list.length < PAGE) st.ended = true;
    st.skipped += list.length;
    st.browsed = st.browsed.concat(list);
    paint();
  }

  function search() {
    clearTimeout(st.timer);
    const q = trim(st.query);
    if (q.length < 3) { st.hits = []; st.searching = false; paint(); return; }
    st.timer = setTimeout(async () => {
      const mine = ++st.seq;
      st.searching = true;
      paint();
      let got = [];
      try { got = await Master.search(q, SEARCH_ROWS); } catch { got = []; }
      if (mine !== st.seq) return;
      st.searching = false;
      st.hits = Array.isArray(got) ? got : [];
      paint();
    }, SEARCH_AFTER_MS);
  }

  function add(item) {
    const m = typeof item === 'string' ? find(item) : item;
    if (!m) return null;
    const B = typeof Billing !== 'undefined' ? Billing : null;
    if (m._row) { if (B && B.stockAndSell) Promise.resolve(B.stockAndSell(m._row)).then(paint); return null; }
    const r = Bill.add(m, { batch: Bill.firstBatch(m), qty: 1 });
    if (r && (r.error || r.warning) && B) B.toast(r.error || r.warning, true);
    paint();
    return r;
  }

  function draw(el, medicines, opts = {}) {
    if (!el) return;
    st.el = el;
    st.medicines = typeof medicines === 'function' ? medicines : () => (Array.isArray(medicines) ? medicines : []);
    st.onBill = opts.onBill || null;
    st.shown = STEP;
    el.innerHTML = '<div class="qk-screen"><div class="pg-head"><b>Quick bill</b> <span>Pictures, seven across — click to add</span>'
      + ' <span class="pg-sub">Type to search the shelf and the national list · Enter adds the first</span></div>'
      + '<div class="topbar"><input type="search" data-q data-first data-own-enter placeholder="Medicine, salt or company — &quot;t pill&quot; finds T-Pill">'
      + '<select data-company title="Company"></select><span class="qk-count" data-count></span></div>'
      + '<div class="qk-scroll" data-scroll><div class="qk-grid" data-grid></div><div class="qk-more" data-more hidden></div></div>'
      + '<div class="qk-bar" data-bar hidden><span data-bar-words></span><button type="button" class="ghost" data-clear>Clear the bill</button>'
      + '<button type="button" class="primary" data-go>Go to bill →</button></div></div>';
    const box = el.querySelector('[data-q]');
    box.value = st.query;
    box.addEventListener('input', () => {
      st.query = box.value;
      st.shown = STEP;
      paint();
      if (trim(st.query)) search(); else { clearTimeout(st.timer); st.seq++; st.searching = false; browse(); }
    });
    box.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      const first = el.querySelector('[data-add]');
      if (first) first.click();
    });
    const company = el.querySelector('[data-company]');
    company.addEventListener('change', () => {
      st.company = company.value;
      st.shown = STEP;
      paint();
      if (!trim(st.query)) browse();
    });
    const scroll = el.querySelector('[data-scroll]');
    scroll.addEventListener('scroll', () => {
      if (scroll.scrollHeight - scroll.scrollTop - scroll.clientHeight > NEAR_END_PX) return;
      if (el.querySelectorAll('.qk-tile').length < rows().all.length) { st.shown += STEP; paint(); } else browse();
    });
    const grid = el.querySelector('[data-grid]');
    if (typeof MedImg !== 'undefined') MedImg.wire(grid);
    if (typeof MedInfo !== 'undefined') MedInfo.wire(grid, (id) => (String(id).startsWith('m:') ? (find(id) || {})._row || null : find('s:' + id)));
    grid.addEventListener('click', (e) => {
      const b = e.target.closest('[data-add]');
      if (b) add(b.getAttribute('data-add'));
    });
    el.querySelector('[data-go]').addEventListener('click', () => { if (typeof st.onBill === 'function') st.onBill(); });
    el.querySelector('[data-clear]').addEventListener('click', () => { Bill.clear(); paint(); });
    paint();
    if (!trim(st.query)) browse(); else search();
  }

  return { draw, sold, paint, soldOf, order, matches, rank, squash, rows, find, add, SOLD_KEY, PAGE, STEP };
})();
