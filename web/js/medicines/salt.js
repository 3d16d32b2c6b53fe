// A chemist substitutes on the salt: two brands are the same medicine when
// their molecules and strengths are. `Salt` reads a salt however it was
// written and compares; `SaltUI` draws the salt's boxes at the counter.
// Only words that never change what is in the strip are set aside: metoprolol
// succinate and tartrate stay two medicines.
const Salt = (() => {
  const CACHE_MAX = 20000;
  const cache = new Map();

  const KEEP_OUT = new Set(['hydrochloride', 'dihydrochloride', 'hcl', 'hydrobromide', 'monohydrate', 'dihydrate', 'trihydrate', 'ip', 'bp', 'usp']);
  const SAME_AS = {
    amoxicillin: 'amoxycillin',
    acetaminophen: 'paracetamol', pcm: 'paracetamol',
    clavulanate: 'clavulanic acid', 'potassium clavulanate': 'clavulanic acid', clavulanic: 'clavulanic acid',
    'cefuroxime axetil': 'cefuroxime',
    'cefpodoxime proxetil': 'cefpodoxime',
    'vitamin d3': 'cholecalciferol', 'vit d3': 'cholecalciferol',
    'levocetirizine dihydrochloride': 'levocetirizine',
    'cetirizine dihydrochloride': 'cetirizine',
  };
  const UNIT = 'mcg|µg|ug|mg|gm|g|ml|i\\.u\\.?|iu|units?|%\\s*(?:w\\/w|w\\/v)?|w\\/w|w\\/v|cfu|lakh|million|billion|spores?';
  const PER = `\\/\\s*(?:\\d+(?:\\.\\d+)?)?\\s*(?:${UNIT}|tab|cap|dose|drop|puff|actuation)`;
  const STRENGTH = `\\d+(?:\\.\\d+)?\\s*(?:(?:${UNIT})(?![a-z]))?\\s*(?:${PER})?`;
  const TRAILING = new RegExp(`^(.*\\S)\\s+(${STRENGTH})$`, 'i');
  const ONLY = new RegExp(`^${STRENGTH}$`, 'i');
  const STRENGTH_PARTS = new RegExp(`(\\d+(?:\\.\\d+)?)\\s*((?:${UNIT})(?![a-z]))?\\s*(?:\\/\\s*(\\d+(?:\\.\\d+)?)?\\s*(${UNIT}|tab|cap|dose|drop|puff|actuation))?`, 'i');

  const text = (v) => String(v == null ? '' : v);
  const foldUnit = (u) => {
    let s = text(u).toLowerCase().replace(/\s+/g, '').replace(/\.$/, '');
    if (s === 'µg' || s === 'ug') s = 'mcg';
    else if (s === 'gm') s = 'g';
    else if (s === 'i.u' || s === 'i.u.' || s === 'unit' || s === 'units') s = 'iu';
    return s;
  };

  function molecule(name) {
    let s = text(name).toLowerCase().replace(/[()[\]{},;:]/g, ' ').replace(/\s+/g, ' ');
    s = s.replace(/[^a-z0-9 .\-/]/g, ' ');
    const words = s.split(' ').filter(Boolean);
    while (words.length > 1 && KEEP_OUT.has(words[words.length - 1])) words.pop();
    s = words.join(' ').replace(/\s*-\s*/g, ' ').trim();
    return SAME_AS[s] || s;
  }

  function partOf(piece) {
    let name = piece;
    let strength = '';
    const bracket = /^(.*)\(([^()]*)\)\s*$/.exec(piece);
    if (bracket) { name = bracket[1]; strength = bracket[2]; } else {
      const m = TRAILING.exec(piece);
      if (m) { name = m[1]; strength = m[2]; } else if (ONLY.test(piece)) strength = piece;
    }
    const m = STRENGTH_PARTS.exec(strength);
    const num = m ? Number(m[1]) : null;
    const unit = m && m[2] ? foldUnit(m[2]) : '';
    const per = m && (m[3] || m[4]) ? (m[3] || '') + foldUnit(m[4] || '') : '';
    return { mol: molecule(name), num: Number.isFinite(num) ? num : null, unit, per };
  }

  const order = (a, b) => a.mol.localeCompare(b.mol);

  function parse(salt) {
    const t = text(salt).trim();
    if (!t) return [];
    if (cache.has(t)) return cache.get(t);
    const parts = t.split(/\s*\+\s*/).map((p) => p.trim()).filter(Boolean).map(partOf).filter((p) => p.mol).sort(order);
    if (cache.size >= CACHE_MAX) cache.clear();
    cache.set(t, parts);
    return parts;
  }
  const partsOf = (s) => (Array.isArray(s) ? s : parse(s));

  function strengthsAgree(a, b) {
    if (a.num == null || b.num == null) return true;
    if (Math.abs(a.num - b.num) >= 1e-9) return false;
    if (a.unit && b.unit && a.unit !== b.unit) return false;
    if (a.per && b.per && a.per !== b.per) return false;
    return true;
  }

  function sameMolecules(x, y) {
    const a = partsOf(x), b = partsOf(y);
    return a.length > 0 && a.length === b.length && a.every((p, i) => p.mol === b[i].mol);
  }
  function same(x, y) {
    if (!sameMolecules(x, y)) return false;
    const a = partsOf(x), b = partsOf(y);
    return a.every((p, i) => strengthsAgree(p, b[i]));
  }

  function of(med) {
    if (!med || typeof med !== 'object') return '';
    const extra = med.extra && typeof med.extra === 'object' ? med.extra : {};
    return text(extra.salt).trim() || text(med.salt).trim();
  }

  const idOf = (p) => (p ? (p._id != null && p._id !== '' ? p._id : p.id) : '');
  const call = (name, fn, ...args) => {
    try { return typeof Bill !== 'undefined' && typeof Bill[fn] === 'function' ? Bill[fn](...args) : null; } catch { return null; }
  };
  // In stock first, then the best margin, then by name.
  function ranked(list) {
    const keyed = list.map((p) => {
      const stock = Number(call('stock', 'stockOf', p)) || 0;
      const m = call('margin', 'marginPct', p);
      return { p, stock: stock > 0 ? 1 : 0, margin: Number.isFinite(Number(m)) && m !== null ? Number(m) : -Infinity };
    });
    keyed.sort((a, b) => (b.stock - a.stock) || (b.margin - a.margin) || text(a.p.name).localeCompare(text(b.p.name)));
    return keyed.map((k) => k.p);
  }
  const shelfOf = (shelf) => (Array.isArray(shelf) ? shelf.filter((p) => p && typeof p === 'object') : []);

  function substitutes(med, shelf) {
    const salt = of(med);
    if (!salt || !parse(salt).length) return { salt, same: [], strengths: [] };
    const me = text(idOf(med));
    const sameList = [], other = [];
    for (const p of shelfOf(shelf)) {
      if (p === med || (me && text(idOf(p)) === me)) continue;
      const s = of(p);
      if (!s || !sameMolecules(salt, s)) continue;
      (same(salt, s) ? sameList : other).push(p);
    }
    return { salt, same: ranked(sameList), strengths: ranked(other) };
  }

  function names(typed, mine) {
    return typed.every((t) => mine.some((m) => (m.mol === t.mol || (t.mol.length >= 4 && m.mol.startsWith(t.mol))) && strengthsAgree(t, m)));
  }
  function find(typed, shelf) {
    const want = parse(typed);
    if (!want.length) return [];
    return ranked(shelfOf(shelf).filter((p) => {
      const mine = parse(of(p));
      return mine.length > 0 && names(want, mine);
    }));
  }

  function known(shelf) {
    const seen = new Map();
    for (const p of shelfOf(shelf)) {
      const s = of(p);
      if (s && !seen.has(s.toLowerCase())) seen.set(s.toLowerCase(), s);
    }
    return [...seen.values()].sort((a, b) => a.localeCompare(b));
  }

  function looksLike(typed, salts) {
    const want = parse(typed);
    if (!want.length) return false;
    const mols = new Set((Array.isArray(salts) ? salts : []).flatMap((s) => parse(s).map((p) => p.mol)));
    return want.every((p) => mols.has(p.mol));
  }

  return { parse, of, sameMolecules, same, substitutes, find, known, looksLike, molecule };
})();

const SaltUI = (() => {
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const text = (v) => String(v == null ? '' : v);
  const FORM_WORDS = /\b(tablets?|tabs?|capsules?|caps?|syrups?|syp|suspension|injection|inj|cream|ointment|oint|gel|drops?|solution|lotion|sachets?|powder)\b/gi;
  const bare = (name) => text(name).replace(FORM_WORDS, ' ').toLowerCase().replace(/[^a-z0-9]/g, '');
  const toast = (m, bad) => { if (typeof Billing !== 'undefined') Billing.toast(m, bad); };

  function on() {
    try { const v = Settings.get('saltMode'); return v === true || v === 'true' || v === 1; } catch { return false; }
  }

  async function market(salt, shelf, exact = true) {
    const parts = Salt.parse(salt);
    if (!parts.length || typeof Master === 'undefined' || typeof Master.search !== 'function') return [];
    try {
      const rows = await Master.search(parts.map((p) => p.mol).join(' '), 200);
      const mine = new Set((Array.isArray(shelf) ? shelf : []).map((p) => bare(p && p.name)));
      const out = [];
      for (const r of Array.isArray(rows) ? rows : []) {
        const s = text(r && r.salt).trim();
        if (!s) continue;
        const fits = exact ? Salt.same(salt, s) : Salt.find(salt, [{ name: r.name, salt: s }]).length > 0;
        if (!fits || mine.has(bare(r.name))) continue;
        out.push(r);
        if (out.length >= 25) break;
      }
      return out;
    } catch { return []; }
  }

  const mrpOf = (p) => {
    let b = null;
    try { b = Bill.firstBatch(p); } catch { b = null; }
    const v = b && (b.mrp != null ? b.mrp : b.sellingPrice);
    return Money.money(v != null ? v : (p.mrp != null ? p.mrp : p.sellingPrice));
  };
  function shelfRow(p, n, lit) {
    let margin = null, words = '';
    try { margin = Bill.marginPct(p); } catch { margin = null; }
    try { words = Bill.stockOf(p) > 0 ? Bill.stockWords(p) : 'out of stock'; } catch { words = ''; }
    const kept = Number.isFinite(Number(margin)) && margin !== null ? `${Math.round(Number(margin))}% kept` : '';
    return `<div class="sx-row${lit ? ' on' : ''}" data-sx="${n}"><span class="sx-n">${n < 9 ? n + 1 : ''}</span>`
      + `<span class="sx-name"><b>${esc(p.name)}</b><small>${esc(Salt.of(p))}</small></span><span>${esc(p.brand || p.company || '')}</span>`
      + `<span class="sx-mrp">${esc(mrpOf(p))}<small>${esc(kept)}</small></span><span>${esc(words)}</span></div>`;
  }
  function marketRow(r, n, lit) {
    return `<div class="sx-row sx-market${lit ? ' on' : ''}" data-sx="${n}"><span class="sx-n">${n < 9 ? n + 1 : ''}</span>`
      + `<span class="sx-name"><b>${esc(r.name)}</b><small>${esc(r.salt)}</small></span><span>${esc(r.company || r.brand || '')}</span>`
      + `<span class="sx-mrp">${esc(Money.money(r.mrp))}</span><span>not on your shelf</span></div>`;
  }

  // One list the keys walk, across the blocks of a box.
  function walker(back, rows, onTake) {
    let at = 0;
    const paint = () => back.querySelectorAll('[data-sx]').forEach((el) => el.classList.toggle('on', Number(el.dataset.sx) === at));
    const keys = (e) => {
      const n = rows().length;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        at = Math.max(0, Math.min(n - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
        paint();
      } else if (e.key === 'Enter') {
        if (n) { e.preventDefault(); onTake(rows()[at]); }
      } else if (/^[1-9]$/.test(e.key) && !(e.target && /^(INPUT|TEXTAREA)$/.test(e.target.tagName))) {
        const r = rows()[Number(e.key) - 1];
        if (r) { e.preventDefault(); onTake(r); }
      }
    };
    back.addEventListener('keydown', keys);
    back.addEventListener('mousedown', (e) => {
      const el = e.target.closest('[data-sx]');
      if (el) { e.preventDefault(); onTake(rows()[Number(el.dataset.sx)]); }
    });
    return { get at() { return at; }, set at(v) { at = v; }, paint };
  }

  function sameSalt(med, opts = {}) {
    const salt = Salt.of(med);
    if (!salt) {
      toast(`${text(med && med.name)} has no salt on it yet — type it on the medicine, or use Fill salts on the Medicines screen`, true);
      return null;
    }
    const shelf = typeof opts.list === 'function' ? opts.list() : opts.list;
    const sub = Salt.substitutes(med, shelf);
    let marketRows = [];
    const rows = () => sub.same.map((p) => ({ kind: 'shelf', p })).concat(sub.strengths.map((p) => ({ kind: 'shelf', p })), marketRows.map((r) => ({ kind: 'market', r })));
    let live = true;
    let w = null;
    const body = () => {
      let n = 0;
      let html = '';
      if (!sub.same.length) html += '<div class="sx-none">Nothing else on your shelf has this salt at this strength.</div>';
      const lit = w ? w.at : 0;
      if (sub.same.length) html += '<div class="sx-head">Same salt and strength — on your shelf</div>' + sub.same.map((p) => shelfRow(p, n, n++ === lit)).join('');
      if (sub.strengths.length) html += '<div class="sx-head">The same salt at another strength — check before you give it</div>' + sub.strengths.map((p) => shelfRow(p, n, n++ === lit)).join('');
      if (marketRows.length) html += '<div class="sx-head">In the market (the national list) — not on your shelf</div>' + marketRows.map((r) => marketRow(r, n, n++ === lit)).join('');
      return html;
    };
    const why = opts.why === 'out' || opts.reason === 'out' ? ' — it is out of stock; these can go instead' : '';
    const html = `<h3>Same salt as ${esc(med.name)}</h3><div class="sub">${esc(salt)}${esc(why)}. ↑↓ Enter to take one · Esc back</div><div class="sx-list" tabindex="0">${body()}</div>`;
    let closeBox = null;
    Billing.modal(html, (back, close) => {
      closeBox = close;
      const list = back.querySelector('.sx-list');
      w = walker(back, rows, (row) => {
        if (!row) return;
        close();
        if (row.kind === 'shelf' && typeof opts.onPick === 'function') opts.onPick(row.p);
        if (row.kind === 'market' && typeof opts.onMarket === 'function') opts.onMarket(row.r);
      });
      list.focus();
      market(salt, shelf, true).then((found) => {
        if (!live || !found.length) return;
        marketRows = found;
        list.innerHTML = body();
        w.paint();
      });
    }, () => { live = false; });
    return closeBox;
  }

  function finder(typed, opts = {}) {
    const shelfNow = () => (typeof opts.list === 'function' ? opts.list() : opts.list);
    let shelfRows = [], marketRows = [], asked = 0, timer = null, live = true, w = null;
    const rows = () => shelfRows.map((p) => ({ kind: 'shelf', p })).concat(marketRows.map((r) => ({ kind: 'market', r })));
    Billing.modal('<h3>Salt finder</h3><div class="sub">Type a salt — what you have of it, and what the market has. ↑↓ Enter to take one · Esc back</div>'
      + '<label class="sx-box">Salt<input data-own-enter data-salt placeholder="Pantoprazole 40 · Amoxycillin 500 + Clavulanic acid 125"></label><div class="sx-list"></div>', (back, close) => {
      const input = back.querySelector('[data-salt]');
      const list = back.querySelector('.sx-list');
      const paint = () => {
        const t = input.value.trim();
        if (!t) { list.innerHTML = ''; return; }
        if (!shelfRows.length && !marketRows.length) { list.innerHTML = '<div class="sx-none">Nothing has this salt — check the spelling, or type less of it.</div>'; return; }
        let n = 0;
        const lit = w ? w.at : 0;
        list.innerHTML = `<div class="sx-head">On your shelf — ${shelfRows.length}</div>` + shelfRows.map((p) => shelfRow(p, n, n++ === lit)).join('')
          + (marketRows.length ? '<div class="sx-head">In the market (the national list) — not on your shelf</div>' + marketRows.map((r) => marketRow(r, n, n++ === lit)).join('') : '');
      };
      const look = () => {
        const t = input.value.trim();
        shelfRows = t ? Salt.find(t, shelfNow()).slice(0, 40) : [];
        marketRows = [];
        if (w) w.at = 0;
        const mine = ++asked;
        paint();
        if (t.length >= 3) {
          market(t, shelfNow(), false).then((found) => {
            if (!live || mine !== asked) return;
            marketRows = found;
            paint();
          });
        }
      };
      w = walker(back, rows, (row) => {
        if (!row) return;
        const fn = row.kind === 'shelf' ? opts.onPick : opts.onMarket;
        if (typeof fn !== 'function') return;
        close();
        fn(row.kind === 'shelf' ? row.p : row.r);
      });
      input.value = text(typed);
      input.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(look, 180); });
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
      look();
    }, () => { live = false; clearTimeout(timer); });
  }

  async function fill(shelf, opts = {}) {
    const list = (typeof shelf === 'function' ? shelf() : shelf) || [];
    const want = list.filter((p) => p && text(p.name).trim() && !Salt.of(p));
    if (!want.length) { toast('Every medicine on your shelf already has its salt'); return; }
    const salts = new Map();
    try {
      const got = typeof Master !== 'undefined' && typeof Master.saltsFor === 'function' ? await Master.saltsFor(want) : [];
      for (const r of Array.isArray(got) ? got : []) if (r && r.medicine && text(r.salt).trim()) salts.set(r.medicine, text(r.salt).trim());
    } catch { /* no answer counts as none found */ }
    const saltOf = (p) => salts.get(p) || '';
    const found = want.filter((p) => saltOf(p));
    const n = want.length;
    if (!found.length) {
      toast(`${n} ${n === 1 ? 'medicine has' : 'medicines have'} no salt, and none of their names is on the national list as it is written — type the salt on each, or install the national list (Settings → Stock & safety)`, true);
      return;
    }
    const rest = found.length - 300;
    Billing.modal('<h3>Fill salts from the national list</h3>'
      + `<div class="sub">${n} medicine${n === 1 ? '' : 's'} on your shelf have no salt. ${found.length} of them have a name the national list writes the same way — these salts are theirs. Nothing else is changed, and a salt you typed yourself is never touched.</div>`
      + '<div class="sx-list">' + found.slice(0, 300).map((p) => `<div class="sx-row"><b>${esc(p.name)}</b><span>${esc(p.brand || '')}</span><span>${esc(saltOf(p))}</span></div>`).join('')
      + (rest > 0 ? `<div class="sx-none">…and ${rest} more.</div>` : '') + '</div><div class="sx-progress"></div>'
      + `<div class="modal-actions"><button type="button" class="ghost" data-no>Not now</button><button type="button" class="primary" data-yes>Fill ${found.length} salt${found.length === 1 ? '' : 's'}</button></div>`, (back, close) => {
      back.querySelector('[data-no]').addEventListener('click', () => close());
      const go = back.querySelector('[data-yes]');
      const line = back.querySelector('.sx-progress');
      go.addEventListener('click', async () => {
        go.disabled = true;
        let done = 0, failed = 0;
        for (const p of found) {
          if (Salt.of(p)) done++;
          else {
            try {
              const ans = await API.request('/products/' + encodeURIComponent(p._id || p.id), { method: 'PUT', body: { 'extra.salt': saltOf(p) } });
              p.extra = p.extra && typeof p.extra === 'object' ? p.extra : {};
              p.extra.salt = saltOf(p);
              const filed = ans && (ans.product || ans.data);
              if (filed && typeof Shelf !== 'undefined') Promise.resolve().then(() => Shelf.merge('medicines', filed)).catch(() => {});
              done++;
            } catch { failed++; }
          }
          line.textContent = `Filled ${done} of ${found.length}${failed ? ` · ${failed} could not be saved` : ''}…`;
        }
        close();
        if (failed) toast(`Filled ${done} salts — ${failed} could not be saved (no connection?). Fill salts again later to finish.`, true);
        else toast(`Filled ${done} salts — substitutes and the salt finder now see them`);
        if (typeof opts.onDone === 'function') opts.onDone();
      });
    });
  }

  function slot(el, shelf, open, reload) {
    if (!el) return;
    if (!on()) { el.innerHTML = ''; return; }
    el.innerHTML = '<button type="button" class="tb-flat" data-sf title="A salt → what you have of it, and what the market has">Salt finder</button>'
      + '<button type="button" class="tb-flat" data-fs title="The shelf\'s empty salts, from the national list">Fill salts</button>';
    const list = () => (typeof shelf === 'function' ? shelf() : shelf) || [];
    el.querySelector('[data-sf]').addEventListener('click', () => finder('', { list, onPick: open }));
    el.querySelector('[data-fs]').addEventListener('click', () => fill(list, { onDone: reload }));
  }

  return { on, sameSalt, finder, fill, slot, market };
})();
