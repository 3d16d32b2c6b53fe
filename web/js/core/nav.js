// The rail down the left of the shell: one list of what the shop can do,
// grouped the way it is thought about. The router reads the same list for the
// routes that exist and the permission each needs, so the rail and the
// screens cannot disagree. It hides what a person may not open (a greyed row
// only invites a phone call to the owner), shows the keyboard jump beside each
// row, and on F10 or Ctrl+M becomes a menu with a letter on every row.
const Nav = (() => {
  const row = (label, view, perm, icon, more) => Object.freeze({ label, view, perm, icon, ...(more || {}) });
  const settingsRow = (label, section, icon) => row(label, 'settings', 'settings', icon, { section });

  const GROUPS = Object.freeze([
    Object.freeze({ id: 'home', label: 'Dashboard', art: 'home.svg', icon: 'home', view: 'home', perm: null }),
    Object.freeze({
      id: 'billing', label: 'Billing', art: 'billing.svg', icon: 'bill', items: Object.freeze([
        row('New bill', 'billing', 'billing', 'bill'),
        row('Quick bill', 'quick', 'billing', 'pills'),
        row('Estimates', 'estimate', 'quotations', 'design'),
        row('Sale return', 's-ret', 'returns', 'back'),
        row('Purchase return', 'p-ret', 'purchase', 'out'),
      ]),
    }),
    Object.freeze({
      id: 'stock', label: 'Medicines', art: 'medicines.svg', icon: 'pills', items: Object.freeze([
        row('All stock', 'medicines', 'items', 'pills'),
        row('Purchase entry', 'purchase', 'purchase', 'upload'),
        row('Purchase order', 'order', 'orders', 'tag'),
        row('Add stock', 'medicine', 'items_edit', 'plus', { fresh: true }),
        row('Bulk upload', 'import', 'items_edit', 'upload'),
        row('Expiry', 'expiry', 'items', 'clock'),
        row('Low stock', 'lowstock', 'items', 'low'),
      ]),
    }),
    Object.freeze({
      id: 'reports', label: 'Reports', art: 'reports.svg', icon: 'reports', items: Object.freeze([
        row('Analytics', 'analytics', 'reports', 'reports'),
        row('Sale', 'r-sale', 'reports', 'reports'),
        row('Item-wise', 'r-item', 'reports', 'pills'),
        row('Item history', 'r-hist', 'reports', 'pills'),
        row('Purchase', 'r-buy', 'purchase', 'upload'),
        row('Discount received', 'r-disc', 'purchase', 'upload'),
        row('Profit', 'r-profit', 'money_view', 'day'),
        row('Day book', 'r-day', 'reports', 'day'),
        row('GST summary', 'r-gst', 'reports', 'gst'),
        row('H1 register', 'r-h1', 'reports', 'pills'),
        row('Refills due', 'r-refill', 'reports', 'clock'),
        row('By doctor', 'r-doc', 'reports', 'party'),
        row('By salesman', 'r-sales', 'reports', 'party'),
        row('Stock analysis', 'r-move', 'reports', 'reports'),
        row('Stock value', 'r-stock', 'money_view', 'stock'),
        row('Statement by party', 'r-party', 'parties', 'party'),
        row('Payments in & out', 'r-money', 'payments', 'day'),
        row('Tally export', 'r-tally', 'reports', 'reports'),
      ]),
    }),
    Object.freeze({
      id: 'accounts-grp', label: 'Accounts', art: 'accounts.svg', icon: 'day', items: Object.freeze([
        row('Statements', 'statements', 'money_view', 'reports'),
        row('Expenses', 'expenses', 'expenses', 'out'),
        row('Payment vouchers', 'payments', 'payments', 'out'),
        row('Cash & bank', 'accounts', 'payments', 'stock'),
        row('Account statement', 'passbook', 'payments', 'day'),
        row('Ledgers', 'ledger', 'payments', 'day'),
        row('Ageing & MSME', 'ageing', 'money_view', 'day'),
        row('Bank statement', 'reconcile', 'payments', 'stock'),
      ]),
    }),
    Object.freeze({
      // The only door into a settings page.
      id: 'settings', label: 'Settings', art: 'settings.svg', icon: 'gear', items: Object.freeze([
        settingsRow('Business details', 'general', 'shop'),
        settingsRow('Your businesses', 'businesses', 'shop'),
        settingsRow('Theme & look', 'look', 'design'),
        settingsRow('Lock & password', 'lock', 'lock'),
        settingsRow('Billing', 'transaction', 'bill'),
        settingsRow('Taxes & GST', 'gst', 'gst'),
        settingsRow('Invoice design', 'invoice', 'design'),
        settingsRow('Print', 'print', 'print'),
        settingsRow('Wholesale', 'wholesale', 'party'),
        settingsRow('Stock & safety', 'medicine', 'pills'),
        settingsRow('PhonePe', 'phonepe', 'bill'),
        settingsRow('WhatsApp', 'whatsapp', 'bill'),
        settingsRow('Delete all data', 'data', 'trash'),
        row('Staff & access', 'staff', 'staff', 'party'),
      ]),
    }),
    Object.freeze({
      id: 'parties', label: 'Parties', art: 'parties.svg', icon: 'party', items: Object.freeze([
        row('Suppliers', 'dir-sup', 'parties', 'shop'),
        row('Customers', 'dir-cust', 'parties', 'party'),
      ]),
    }),
    Object.freeze({ id: 'store', label: 'Online store', art: 'store.svg', icon: 'globe', view: 'store', perm: 'settings' }),
    Object.freeze({ id: 'vouchers', label: 'Vouchers', art: 'vouchers.svg', icon: 'tag', view: 'vouchers', perm: 'settings' }),
  ]);

  let current = 'home';
  let open = null;
  let kb = null;              // { at, back } while the rail is driven by keys
  let host = null;
  let onPick = null;
  const brokenArt = new Set(); // pictures that failed: their line icon stands in

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const icon = (name) => (typeof Icons !== 'undefined' && Icons[name]) || '';
  const side = () => (host && host.closest ? host.closest('.side') : null) || document.getElementById('side');
  const toggleBtn = () => document.getElementById('railToggle');
  // Asked afresh each time: a tablet with a keyboard attached changes its answer.
  const touch = () => typeof matchMedia === 'function' && matchMedia('(hover: none), (pointer: coarse)').matches;
  const railOpen = () => { const t = toggleBtn(); return !!t && t.getAttribute('aria-expanded') === 'true'; };

  function has(key) {
    if (!key) return true;
    if (typeof Perms === 'undefined' || !Perms || typeof Perms.has !== 'function') return true;
    try { return !!Perms.has(key); } catch { return false; }
  }

  const jump = (view) => {
    try { return typeof jumpKey === 'function' ? String(jumpKey(view) || '') : ''; } catch { return ''; }
  };
  const rowKey = (r) => (r.section ? r.view + ':' + r.section : r.view);

  function views() {
    const seen = [];
    for (const g of GROUPS) {
      for (const v of g.items ? g.items.map((r) => r.view) : [g.view]) if (!seen.includes(v)) seen.push(v);
    }
    return seen;
  }

  function visible() {
    const out = [];
    for (const g of GROUPS) {
      if (!offered(g)) continue;
      if (!g.items) { if (has(g.perm)) out.push(g); continue; }
      const items = g.items.filter((r) => has(r.perm));
      if (items.length) out.push({ ...g, items });
    }
    return out;
  }

  const offered = () => true;

  // One letter per label: first letters of the words, then any letter of them,
  // then a digit; a letter taken earlier in the same list is passed over.
  function lettersFor(labels) {
    const taken = new Set();
    return labels.map((label) => {
      const words = String(label == null ? '' : label).toUpperCase().split(/[^A-Z0-9]+/).filter(Boolean);
      const tries = [...words.map((w) => w[0]), ...words.join(''), ...'123456789'];
      const got = tries.find((c) => !taken.has(c));
      if (!got) return '';
      taken.add(got);
      return got;
    });
  }

  // The rows keys can reach now, in the order drawn: every visible group and,
  // under the open one, its rows.
  function kbRows() {
    const vis = visible();
    const groupLetters = lettersFor(vis.map((g) => g.label));
    const out = [];
    vis.forEach((g, i) => {
      out.push({ kind: g.items ? 'group' : 'route', group: g, row: g.items ? null : g, letter: groupLetters[i] });
      if (g.items && g.id === open) {
        const letters = lettersFor(g.items.map((r) => r.label));
        g.items.forEach((r, j) => out.push({ kind: 'row', group: g, row: r, letter: letters[j] }));
      }
    });
    return out;
  }
  const entryId = (e) => (e.kind === 'row' ? 'r:' + e.group.id + ':' + rowKey(e.row) : 'g:' + e.group.id);

  // ---- Drawing ----

  function picture(g) {
    if (g.art && !brokenArt.has(g.art)) {
      return `<img class="art" src="img/nav/${esc(g.art)}" alt="" width="24" height="24" draggable="false" data-art="${esc(g.art)}">`;
    }
    return icon(g.icon);
  }

  function draw() {
    if (!host) return;
    const focusedId = host.contains(document.activeElement) ? document.activeElement.getAttribute('data-id') : null;
    const entries = kb ? kbRows() : [];
    const letterOf = new Map(entries.map((e) => [entryId(e), e.letter]));
    const litId = kb && entries[kb.at] ? entryId(entries[kb.at]) : null;
    const chip = (id, chord) => {
      if (kb) return letterOf.get(id) ? `<span class="nk">${esc(letterOf.get(id))}</span>` : '';
      return chord ? `<span class="nj">${esc(chord)}</span>` : '';
    };
    const lit = (id) => (id === litId ? ' kbat' : '');
    let html = '';
    for (const g of visible()) {
      const gid = 'g:' + g.id;
      if (!g.items) {
        const chord = jump(g.view);
        html += `<button type="button" class="nav${current === g.view ? ' on' : ''}${lit(gid)}" data-id="${gid}"`
          + ` data-view="${esc(g.view)}" title="${esc(g.label + (chord ? `  (${chord})` : ''))}">`
          + `${picture(g)}<span class="lbl">${esc(g.label)}</span>${chip(gid, chord)}</button>`;
        continue;
      }
      const isOpen = open === g.id;
      const holds = !isOpen && g.items.some((r) => rowKey(r) === current);
      html += `<button type="button" class="nav grp${isOpen ? ' open' : ''}${holds ? ' holds' : ''}${lit(gid)}" data-id="${gid}"`
        + ` data-grp="${esc(g.id)}" title="${esc(g.label)}" aria-expanded="${isOpen}">`
        + `${picture(g)}<span class="lbl">${esc(g.label)}</span>${kb ? chip(gid, '') : ''}${icon('chevron')}</button>`;
      html += `<div class="subs"${isOpen ? '' : ' hidden'}>`;
      for (const r of g.items) {
        const rid = 'r:' + g.id + ':' + rowKey(r);
        const chord = r.section ? '' : jump(r.view);
        html += `<button type="button" class="sub${rowKey(r) === current ? ' on' : ''}${lit(rid)}" data-id="${esc(rid)}"`
          + ` data-view="${esc(r.view)}"${r.section ? ` data-section="${esc(r.section)}"` : ''}${r.fresh ? ' data-fresh' : ''}`
          + ` title="${esc(r.label + (chord ? `  (${chord})` : ''))}">`
          + `${icon(r.icon)}<span class="lbl">${esc(r.label)}</span>${chip(rid, chord)}</button>`;
      }
      html += '</div>';
    }
    host.innerHTML = html;
    host.querySelectorAll('img.art').forEach((img) => img.addEventListener('error', () => {
      brokenArt.add(img.getAttribute('data-art'));
      const g = GROUPS.find((x) => x.art === img.getAttribute('data-art'));
      img.outerHTML = icon(g ? g.icon : '');
    }, { once: true }));
    const s = side();
    if (s) s.classList.toggle('kb', !!kb);
    if (focusedId) {
      const again = [...host.querySelectorAll('[data-id]')].find((b) => b.getAttribute('data-id') === focusedId);
      if (again) again.focus();
    }
  }

  // ---- Choosing ----

  function setRail(opened) {
    const t = toggleBtn();
    if (t) t.setAttribute('aria-expanded', String(!!opened));
  }

  function pickRow(r) {
    current = rowKey(r);
    if (kb) endKeys(false);
    draw();
    if (typeof onPick === 'function') onPick(r.view, { fresh: !!r.fresh, section: r.section });
  }

  function groupById(id) { return visible().find((g) => g.id === id) || null; }

  function onClick(e) {
    const b = e.target instanceof Element ? e.target.closest('button[data-id]') : null;
    if (!b || !host.contains(b)) return;
    // On a touch screen a closed rail only opens on the first tap.
    if (touch() && !railOpen()) { setRail(true); return; }
    const grp = b.getAttribute('data-grp');
    if (grp) {
      open = open === grp ? null : grp;
      if (kb) kb.at = Math.max(0, kbRows().findIndex((x) => entryId(x) === 'g:' + grp));
      draw();
      return;
    }
    const view = b.getAttribute('data-view');
    const section = b.getAttribute('data-section') || undefined;
    const found = visible().flatMap((g) => (g.items ? g.items : [g])).find((r) => r.view === view && r.section === section);
    if (!found) return;
    if (touch()) setRail(false);   // it covers the work
    // A pointer's pick leaves the rail, so it folds back off the work.
    else if (e.detail > 0 && host.contains(document.activeElement)) document.activeElement.blur();
    pickRow(found);
  }

  // ---- The keyboard rail ----

  const isBox = (el) => !!el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName)
    || (el.getAttribute && el.getAttribute('contenteditable') === 'true'));

  function keys() {
    if (kb) { endKeys(true); return; }
    const back = document.activeElement;
    open = null;
    const rows = kbRows();
    const at = rows.findIndex((e) => (e.kind === 'route' ? e.group.view === current
      : e.group.items.some((r) => rowKey(r) === current)));
    kb = { at: Math.max(0, at), back };
    // The letters belong to the rail now.
    if (isBox(back) && typeof back.blur === 'function') back.blur();
    draw();
  }

  function endKeys(restore) {
    if (!kb) return;
    const { back } = kb;
    kb = null;
    draw();
    if (!restore || !back || back === document.body) return;
    let el = back;
    if (!el.isConnected && host && el.getAttribute) {
      const id = el.getAttribute('data-id');
      el = id ? [...host.querySelectorAll('[data-id]')].find((b) => b.getAttribute('data-id') === id) : null;
    }
    if (el && el.isConnected && typeof el.focus === 'function') el.focus();
  }

  const kbOn = () => !!kb;

  function chooseEntry(e) {
    if (!e) return;
    if (e.kind === 'group') { pickRow(e.group.items[0]); return; }
    pickRow(e.row);
  }

  function lightEntry(id) {
    const at = kbRows().findIndex((e) => entryId(e) === id);
    if (at >= 0) kb.at = at;
  }

  function take(e) { e.preventDefault(); e.stopPropagation(); }
  const plainChar = (e) => e.key.length === 1 && /[a-z0-9]/i.test(e.key) && !e.ctrlKey && !e.altKey && !e.metaKey;
  const ARROWS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight']);

  function onKey(e) {
    if (e.isComposing) return;
    if (!kb) {
      const b = host && document.activeElement && host.contains(document.activeElement)
        ? document.activeElement.closest('button[data-id]') : null;
      if (!b || !(ARROWS.has(e.key) || plainChar(e))) return;
      const id = b.getAttribute('data-id');
      keys();
      if (id.startsWith('g:')) lightEntry(id);
      draw();
      if (ARROWS.has(e.key)) { take(e); return; }
    }
    const rows = kbRows();
    const k = e.key;
    if (k === 'Escape' || k === 'F10' || k === 'Tab') { take(e); endKeys(true); return; }
    if (k === 'ArrowDown' || k === 'ArrowUp') {
      take(e);
      kb.at = (kb.at + (k === 'ArrowDown' ? 1 : -1) + rows.length) % rows.length;
      draw();
      return;
    }
    if (k === 'Enter') { take(e); chooseEntry(rows[kb.at]); return; }
    if (k === 'ArrowRight') {
      take(e);
      const at = rows[kb.at];
      if (at && at.kind === 'group') { open = at.group.id; lightEntry('r:' + at.group.id + ':' + rowKey(at.group.items[0])); draw(); } else chooseEntry(at);
      return;
    }
    if (k === 'ArrowLeft' || k === 'Backspace') {
      take(e);
      if (open) { const id = 'g:' + open; open = null; lightEntry(id); draw(); }
      return;
    }
    if (plainChar(e)) {
      take(e);
      const letter = k.toUpperCase();
      // Inside the open group first: inside Reports, P is Purchase, not Parties.
      const found = rows.find((x) => x.kind === 'row' && x.letter === letter) || rows.find((x) => x.kind !== 'row' && x.letter === letter);
      if (!found) return;
      if (found.kind === 'group') { open = found.group.id; lightEntry('g:' + found.group.id); draw(); return; }
      chooseEntry(found);
    }
  }

  // ---- The router's side ----

  function select(route, section) {
    if (kb) { kb = null; }
    current = section ? route + ':' + section : route;
    const g = GROUPS.find((x) => x.items && x.items.some((r) => r.view === route));
    if (g) open = g.id;
    draw();
  }

  function mount(el, pick) {
    host = el || null;
    onPick = pick || null;
    if (!host) return;
    host.addEventListener('click', onClick);
    // The foot's Sign out is a picture too while the rail is narrow.
    const out = document.getElementById('signOut');
    if (out && !out.querySelector('.ico')) {
      out.title = out.textContent.trim();
      out.innerHTML = `${icon('out')}<span class="lbl">${esc(out.title)}</span>`;
    }
    const t = toggleBtn();
    if (t) {
      t.addEventListener('click', () => {
        // On a mouse the rail opens by resting on it: the tap does no harm.
        if (touch()) setRail(!railOpen());
      });
    }
    draw();
  }

  // Installed as the script loads, so the rail answers a key before any
  // screen's own capture handler.
  if (typeof document !== 'undefined' && document.addEventListener) {
    document.addEventListener('keydown', (e) => { if (host) onKey(e); }, true);
    document.addEventListener('mousedown', (e) => {
      const s = side();
      if (kb && s && !s.contains(e.target)) endKeys(false);
    }, true);
    // Capture: a row's own click redraws the rail and takes the tapped button
    // out of the page before a bubbling click could be checked against it.
    document.addEventListener('click', (e) => {
      const s = side();
      if (host && touch() && railOpen() && s && !s.contains(e.target)) setRail(false);
    }, true);
  }

  return {
    GROUPS, mount, select, views, visible, offered, keys, endKeys, lettersFor, kbRows, kbOn,
  };
})();
