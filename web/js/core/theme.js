// Which of the two looks this computer wears: the counter's own look or the
// keyboard accounting look. The choice belongs to the computer, not the shop
// (the counter at the front and the owner's laptop may differ), so it lives in
// local storage and survives sign-out and business switches.
const Theme = (() => {
  const KEY = 'ph_theme';
  const THEMES = Object.freeze([
    Object.freeze({
      id: 'nurvo', name: 'Nurvo',
      line: 'The Nurvo counter: the rail on the left, the dashboard, the billing skins.',
      stripes: ['#0f3460', '#2563eb', '#f1f5f9'],
    }),
    Object.freeze({
      id: 'tally', name: 'Keyboard accounting',
      line: 'The keyboard accounting look: its start menu, the menu across the top, the buttons down the right,'
        + ' Esc to go back, and keys for everything.',
      stripes: ['#134b90', '#88bee6', '#fec530'],
    }),
  ]);
  const DEFAULT = 'nurvo';
  const known = (id) => THEMES.some((t) => t.id === id);
  const themeOf = (id) => THEMES.find((t) => t.id === id) || THEMES[0];

  // A look chosen while storage would not take it holds for this page only.
  let unsaved = null;
  const watchers = [];

  function get() {
    if (unsaved) return unsaved;
    let stored = null;
    try { stored = localStorage.getItem(KEY); } catch { /* unreadable storage: the default look */ }
    return known(stored) ? stored : DEFAULT;
  }
  const is = (id) => get() === id;

  function apply() {
    document.documentElement.setAttribute('data-theme', get());
  }

  function set(id) {
    if (!known(id)) return;
    try {
      localStorage.setItem(KEY, id);
      unsaved = null;
    } catch {
      unsaved = id;
    }
    apply();
    for (const fn of watchers.slice()) {
      try { fn(id); } catch (e) { console.error('look watcher:', e); }
    }
  }

  const toggle = () => set(get() === 'tally' ? 'nurvo' : 'tally');

  function onChange(fn) {
    if (typeof fn !== 'function') return () => {};
    watchers.push(fn);
    return () => { const at = watchers.indexOf(fn); if (at >= 0) watchers.splice(at, 1); };
  }

  // The Theme & look page of Settings.
  function page(el) {
    if (!el) return;
    const esc = (v) => String(v).replace(/[&<>"']/g, (c) => (
      { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
    const now = get();
    el.innerHTML = '<div class="look-cards">'
      + THEMES.map((t) => `<button type="button" class="look-card${t.id === now ? ' on' : ''}" data-look="${t.id}"`
        + ` aria-pressed="${t.id === now}">`
        + `<span class="look-swatch">${t.stripes.map((c) => `<i style="background:${c}"></i>`).join('')}</span>`
        + `<b>${esc(t.name)}</b><span class="look-line">${esc(t.line)}</span>`
        + `<span class="look-use">${t.id === now ? 'In use' : 'Use this'}</span></button>`).join('')
      + '</div>'
      + '<p class="look-note">This computer only — another counter keeps its own look.'
      + ' Ctrl+Alt+T switches between the two from anywhere.</p>';
    el.querySelectorAll('[data-look]').forEach((card) => card.addEventListener('click', () => {
      set(card.getAttribute('data-look'));
      page(el);
    }));
  }

  // The sign-in panel has one look; the switch works only inside the shell.
  function shellShown() {
    const shell = document.getElementById('shell');
    return !!shell && !shell.hidden && !shell.closest('[hidden]');
  }

  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !e.ctrlKey || !e.altKey || e.shiftKey) return;
    if (e.key !== 't' && e.key !== 'T') return;
    if (!shellShown()) return;
    e.preventDefault();
    toggle();
    if (typeof Billing !== 'undefined' && typeof Billing.toast === 'function') Billing.toast(themeOf(get()).name + ' look');
  });

  apply();

  return { KEY, THEMES, get, is, set, toggle, onChange, apply, page };
})();
