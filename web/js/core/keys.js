// The whole keyboard of the shell in one list. Every shortcut, the app's own
// and every screen's, is a row here, so a clash is found by reading the list
// rather than by chance, the F1 sheet shows what is live on the open screen,
// and the jumps can be printed beside what they open. Moving between screens
// is on Alt, which nothing inside a screen uses; F-keys and Ctrl act on the
// screen you are on. Only the app-wide rows are dispatched here: a screen's
// own rows are pressed by that screen, and listed so the clash rule sees them.
const Keys = (() => {
  const app = (chord, what, does) => Object.freeze({ chord, scope: 'app', ...does, what });
  const go = (chord, route, what) => app(chord, what, { go: route });
  const run = (chord, action, what) => app(chord, what, { run: action });
  const own = (scope, chord, what) => Object.freeze({ chord, scope, own: true, what });

  const MAP = Object.freeze([
    go('Alt+D', 'home', 'Dashboard'),
    go('Alt+B', 'billing', 'New bill'),
    go('Alt+M', 'medicines', 'All stock'),
    go('Alt+E', 'purchase', 'Purchase entry'),
    go('Alt+N', 'medicine', 'Add stock'),
    go('Alt+X', 'expiry', 'Expiry'),
    // Not Alt+L: on the counter that sells a cut unit out of a strip.
    go('Alt+T', 'lowstock', 'Low stock'),
    go('Alt+R', 'r-sale', 'Sale report'),
    go('Alt+G', 'r-gst', 'GST summary'),
    go('Alt+S', 'settings', 'Settings'),
    run('Ctrl+G', 'palette', 'Go to any screen — type its name'),
    run('Ctrl+K', 'shelf', 'Search the shelf'),
    run('F1', 'sheet', 'Every key on this screen'),
    run('F10', 'rail', 'The side panel — every page by its letter'),
    // Windows may keep F10, its menu key, before the page sees it.
    run('Ctrl+M', 'rail', 'The side panel by keyboard (same as F10)'),
    // Pressed by the look itself, listed so the sheet shows it and nothing takes it.
    app('Ctrl+Alt+T', 'Switch between the two looks', { own: true }),

    own('billing', 'F2', 'Patient'),
    own('billing', 'F3', 'Retail ⇄ trade'),
    own('billing', 'F4', 'Back to the item box'),
    own('billing', 'F5', 'Payment mode — cash, UPI, card, credit'),
    own('billing', 'F6', 'Bill discount'),
    own('billing', 'F7', 'Return — the customer is handing this back'),
    own('billing', 'F8', 'Received'),
    own('billing', 'F9', 'Save the bill'),
    own('billing', 'Alt+A', 'Bill date'),
    own('billing', 'Alt+U', 'Regulars — what this customer usually takes'),
    own('billing', 'Alt+Z', 'Bill discount: rupees ⇄ percent'),
    own('billing', 'Alt+W', 'This bill without GST — a bill of supply (again for GST)'),
    own('billing', 'Alt+V', 'GST Extra on this bill — the tax on top of every rate (again for plain GST)'),
    own('billing', 'Alt+J', 'Pay this bill out of the advance the customer has with you (again to stop)'),
    own('billing', 'Alt+C', 'A charge on this bill — delivery, packing (the GST in it follows the medicines)'),
    own('billing', 'Alt+K', 'The doctor\'s commission % — set or changed from the bill'),
    own('billing', 'Alt+L', 'Sell loose tablets out of the strip'),
    own('billing', 'Alt+Q', 'UPI QR on the screen — the bill moves to UPI'),
    own('billing', 'Ctrl+S', 'Save the bill'),
    own('billing', 'Ctrl+P', 'The whole party card — age, address, doctor'),
    own('billing', 'Ctrl+1', 'Counter style'),
    own('billing', 'Ctrl+2', 'Classic style'),
    own('billing', 'Ctrl+3', 'Voucher style'),
    own('billing', 'Ctrl+Del', 'Delete the row the hands are on'),
    own('billing', 'Ctrl+N', 'Start a fresh bill'),
    own('billing', 'Ctrl+Shift+N', 'Another bill, in a new tab'),
    own('billing', 'Ctrl+Tab', 'The next open bill — Ctrl+Shift+Tab the one before'),

    own('purchase', 'F9', 'Save the purchase'),
    own('purchase', 'F8', 'Save as a draft — park this bill, start the next'),
    own('purchase', 'F7', 'Drafts — open a parked purchase'),
    own('purchase', 'F2', 'The supplier'),
    own('purchase', 'F3', 'The bill date'),
    own('purchase', 'F4', 'The item box — the next medicine'),
    own('purchase', 'Alt+C', 'A new medicine — added to the shelf and onto this bill'),

    own('s-ret', 'F9', 'Save the return'),
    own('p-ret', 'F9', 'Save the return'),

    own('dir-sup', 'F2', 'Edit the card — of the row you are on, or the page'),
    own('dir-sup', 'F3', 'Search'),
    own('dir-sup', 'F5', 'Pay the supplier — on the row, or the page; with no row chosen, a payment voucher'),
    own('dir-sup', 'Ctrl+N', 'New supplier'),
    own('dir-sup', 'Ctrl+Del', 'Remove the supplier on the row'),
    own('dir-cust', 'F2', 'Edit the card — of the row you are on, or the page'),
    own('dir-cust', 'F3', 'Search'),
    own('dir-cust', 'F6', 'Collect from the customer — on the row, or the page; with no row chosen, a receipt voucher'),
    own('dir-cust', 'Ctrl+N', 'New customer or firm'),
    own('dir-cust', 'Ctrl+Del', 'Remove the customer on the row'),

    own('payments', 'F5', 'Payment voucher — to a supplier, or money back to a customer'),
    own('payments', 'F6', 'Receipt voucher — from a customer, or money back from a supplier'),
  ]);

  const RESERVED = Object.freeze(MAP.filter((r) => r.scope === 'app' && r.go).map((r) => r.chord));

  const ALWAYS = Object.freeze([
    ['Enter', 'Next box. On a list, take the highlighted row'],
    ['Shift+Enter', 'Back to the box before'],
    ['↑ ↓', 'Choose in a list, or move up and down a column'],
    ['Esc', 'Close what is open — a list, a dialog, a box being typed. With nothing open, back to the screen before'],
    ['Tab', 'The next control, including the buttons'],
  ].map(([key, words]) => Object.freeze({ key, words })));

  const NOTES = Object.freeze([
    ['billing', 'Enter', 'On an EMPTY item box — accept the bill: save it and print it'],
    ['billing', 'name*5', 'Five of it, in one go — no quantity to type after'],
    ['billing', '↓ in the party box', 'Somebody billed before — fills their phone, address and doctor'],
    ['billing', '1…9 on the batch list', 'Take that batch outright'],
    ['billing', 'L on the batch list', 'Selling loose tablets from it'],
    ['purchase', 'Enter', 'Walks the whole form and every cell of the row — free goods and the deal included'],
    ['purchase', '← →', 'Across the row, once the caret is at the edge of what is typed'],
    ['purchase', '↑ ↓', 'Up and down a column'],
    ['purchase', 'Type over a medicine\'s name', 'Change the medicine on that line — what was typed off the bill stays'],
    ['purchase', '↓ ↑ in the item box', 'Choose from your shelf, or from the national list under it'],
    ['dir-sup', '↑ ↓', 'Down the list — from the search box, into it'],
    ['dir-sup', 'Enter', 'Open the supplier: statement, payments, purchases'],
    ['dir-sup', 'Esc', 'On a supplier’s page — back to the list'],
    ['dir-cust', '↑ ↓', 'Down the list — from the search box, into it'],
    ['dir-cust', 'Enter', 'Open the customer: statement, payments, bills'],
    ['dir-cust', 'Esc', 'On a customer’s page — back to the list'],
  ].map(([screen, key, words]) => Object.freeze({ screen, key, words })));

  const OWNER = Object.freeze({
    billing: 'billing', purchase: 'purchase', 's-ret': 'returns', 'p-ret': 'returns',
    'dir-sup': 'directory', 'dir-cust': 'directory', payments: 'payments',
  });

  // ---- Chords ----

  // Modifiers first, in the order Ctrl, Alt, Shift. Shift is named only with a
  // character that is neither a letter nor a digit; with no modifier only an
  // F-key is a chord: a bare letter is typing.
  function chordOf(e) {
    if (!e || typeof e.key !== 'string') return '';
    const k = e.key;
    let name = '';
    let char = false;
    if (/^F([1-9]|1[0-2])$/.test(k)) name = k;
    else if ([...k].length === 1) { name = k.toUpperCase(); char = true; }
    if (!name) return '';
    const ctrl = !!(e.ctrlKey || e.metaKey);
    const alt = !!e.altKey;
    const shift = !!e.shiftKey && char && !/^[\p{L}\p{N}]$/u.test(name);
    if (char && !ctrl && !alt) return '';
    return [ctrl && 'Ctrl', alt && 'Alt', shift && 'Shift', name].filter(Boolean).join('+');
  }

  // Every pair of rows that could be live at the same moment. Rows of two
  // different screens never are, so they may share a chord.
  function clashes(rows) {
    const list = Array.isArray(rows) ? rows : MAP;
    const reserved = new Set(list.filter((r) => r.scope === 'app' && r.go).map((r) => r.chord));
    const found = [];
    const byChord = new Map();
    for (const r of list) {
      if (!byChord.has(r.chord)) byChord.set(r.chord, []);
      byChord.get(r.chord).push(r);
    }
    for (const [chord, same] of byChord) {
      for (let i = 0; i < same.length; i++) {
        for (let j = i + 1; j < same.length; j++) {
          const a = same[i];
          const b = same[j];
          if (a.scope === 'app' && b.scope === 'app') found.push({ chord, reason: 'two app-wide meanings', rows: [a, b] });
          else if (a.scope === 'app' || b.scope === 'app') {
            const screen = a.scope === 'app' ? b.scope : a.scope;
            found.push({ chord, reason: `is shadowed on ${screen}`, rows: [a, b] });
          } else if (a.scope === b.scope) found.push({ chord, reason: `twice on ${a.scope}`, rows: [a, b] });
        }
      }
    }
    for (const r of list) {
      if (r.scope !== 'app' && reserved.has(r.chord)) found.push({ chord: r.chord, reason: 'takes a reserved jump letter', rows: [r] });
    }
    return found;
  }

  const forView = (route) => MAP.filter((r) => r.scope === route);
  const appWide = () => MAP.filter((r) => r.scope === 'app');
  function forGo(route) {
    const r = MAP.find((x) => x.scope === 'app' && x.go === route);
    return r ? r.chord : '';
  }

  // ---- The boxes ----

  let host = null;
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const modal = () => (typeof Billing !== 'undefined' && Billing && typeof Billing.modal === 'function' ? Billing.modal : null);
  const ask = (name, ...args) => {
    try { return host && typeof host[name] === 'function' ? host[name](...args) : undefined; } catch (e) {
      console.error(e);
      return undefined;
    }
  };
  // A chord as key caps: "Ctrl+G" → Ctrl + G.
  const caps = (chord) => String(chord).split('+').map((p) => `<kbd>${esc(p)}</kbd>`).join('+');
  const line = (key, words) => `<tr><td class="keys-k">${key}</td><td>${esc(words)}</td></tr>`;

  function sheet() {
    const open = modal();
    if (!open) return null;
    const view = String(ask('viewNow') || '');
    const own = forView(view);
    let html = '<h3>Keys</h3><p class="sub">Nurvo runs from the keyboard. Nothing here needs the mouse.</p>';
    if (own.length) {
      const label = String(ask('labelOf', view) || '') || 'this screen';
      html += `<h4 class="keys-h">On ${esc(label)}</h4><table class="keys-list">`
        + own.map((r) => line(caps(r.chord), r.what)).join('')
        + NOTES.filter((n) => n.screen === view).map((n) => line(`<kbd>${esc(n.key)}</kbd>`, n.words)).join('')
        + '</table>';
    }
    html += '<h4 class="keys-h">Anywhere</h4><table class="keys-list">'
      + appWide().map((r) => line(caps(r.chord), r.what)).join('') + '</table>';
    html += '<h4 class="keys-h">Always true</h4><table class="keys-list">'
      + ALWAYS.map((a) => line(`<kbd>${esc(a.key)}</kbd>`, a.words)).join('') + '</table>';
    html += `<p class="keys-foot">Every other screen is on ${caps('Ctrl+G')} — start typing its name.</p>`;
    return open(html, (back) => {
      back.querySelector('.modal').classList.add('keys-sheet');
      const close = back.querySelector('[data-close]');
      if (close) close.focus();
    });
  }

  const MAX_HITS = 40;
  function hitsFor(screens, query) {
    const words = String(query || '').trim().toLowerCase().split(/\s+/).filter(Boolean);
    if (!words.length) return screens.slice(0, MAX_HITS);
    return screens.filter((s) => {
      const hay = [s.label, s.group, s.view].join(' ').toLowerCase();
      return words.every((w) => hay.includes(w));
    }).slice(0, MAX_HITS);
  }

  function palette() {
    const open = modal();
    if (!open) return null;
    const listed = ask('screens');
    const screens = Array.isArray(listed) ? listed : [];
    let hits = hitsFor(screens, '');
    let lit = 0;
    const html = '<h3>Go to</h3>'
      + '<input type="text" class="kp-q" placeholder="Type a screen — sale report, expiry, cash…"'
      + ' autocomplete="off" spellcheck="false" data-own-enter>'
      + '<div class="kp-list" role="listbox"></div>'
      + '<p class="kp-help"><kbd>↑</kbd> <kbd>↓</kbd> choose · <kbd>Enter</kbd> open · <kbd>Esc</kbd> close</p>';
    return open(html, (back, close) => {
      back.querySelector('.modal').classList.add('keys-palette');
      const box = back.querySelector('.kp-q');
      const list = back.querySelector('.kp-list');
      const drawList = () => {
        if (!hits.length) { list.innerHTML = '<p class="kp-none">Nothing by that name.</p>'; return; }
        list.innerHTML = hits.map((s, i) => {
          const chord = s.opts && s.opts.section ? '' : forGo(s.view);
          return `<div class="kp-row${i === lit ? ' on' : ''}" role="option" aria-selected="${i === lit}" data-i="${i}">`
            + `<b>${esc(s.label)}</b><span class="kp-grp">${esc(s.group)}</span>`
            + (chord ? `<span class="kp-key">${caps(chord)}</span>` : '') + '</div>';
        }).join('');
        const on = list.querySelector('.kp-row.on');
        if (on && typeof on.scrollIntoView === 'function') on.scrollIntoView({ block: 'nearest' });
      };
      const go = (s) => {
        if (!s) return;
        close();
        ask('show', s.view, s.opts ? { ...s.opts } : {});
      };
      box.addEventListener('input', () => { hits = hitsFor(screens, box.value); lit = 0; drawList(); });
      box.addEventListener('keydown', (e) => {
        if (e.isComposing) return;
        if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
          e.preventDefault();
          lit = Math.min(Math.max(0, lit + (e.key === 'ArrowDown' ? 1 : -1)), Math.max(0, hits.length - 1));
          drawList();
        } else if (e.key === 'Enter') {
          e.preventDefault();
          e.stopPropagation();
          go(hits[lit]);
        }
      });
      list.addEventListener('mousedown', (e) => {
        const r = e.target instanceof Element ? e.target.closest('.kp-row') : null;
        if (!r) return;
        e.preventDefault();
        go(hits[Number(r.getAttribute('data-i'))]);
      });
      drawList();
      box.focus();
    });
  }

  const ACTIONS = {
    palette: () => palette(),
    sheet: () => sheet(),
    shelf: () => ask('shelf'),
    rail: () => ask('rail'),
  };

  // In the bubbling phase after every screen's own handler: a key a screen
  // took never reaches here, which is how a screen's F-key wins on its screen.
  function onKey(e) {
    if (e.defaultPrevented) return;
    if (!ask('up')) return;
    const chord = chordOf(e);
    if (!chord) return;
    // The web view must never reload the page and throw away an open bill.
    if (chord === 'F5' || chord === 'Ctrl+F5' || chord === 'Ctrl+R') e.preventDefault();
    const row = MAP.find((r) => r.scope === 'app' && r.chord === chord && !r.own);
    if (!row) return;
    // A dialog owns the keyboard; F1 answers from inside one a chemist is stuck in.
    // Looked for only once the key is one of ours: most keys are typing. The
    // update offer holds no key of the counter's: it only waits to be answered.
    if (chord !== 'F1' && document.querySelector('.modal-back, .wallmodal, .tb-back:not(.up-back)')) return;
    e.preventDefault();
    if (row.go) ask('show', row.go);
    else if (ACTIONS[row.run]) ACTIONS[row.run]();
  }

  let started = false;
  function start(h) {
    host = h || null;
    if (started) return;
    started = true;
    document.addEventListener('keydown', onKey);
  }

  return {
    MAP, RESERVED, ALWAYS, NOTES, OWNER,
    chordOf, clashes, forView, appWide, forGo, sheet, palette, start,
  };
})();
