// The window's own title bar. The desktop window has no frame, so this bar is
// the only way to move, minimise, maximise and close it: it is drawn before
// anything that could fail. It also carries the shop's name (how two counters
// are told apart on the phone), a slot for the open screen's small controls,
// the chip for work still waiting to go up, and a small menu.
const Chrome = (() => {
  const FALLBACK_NAME = 'Nurvo Pharmacy';
  // Marks what the window is moved by; the page asks the host to start the
  // move on a press there.
  const DRAG = 'data-drag-region';
  // The schemes an outside address may have: the web, mail and phone.
  const OUTSIDE = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  const $ = (id) => document.getElementById(id);
  const text = (v) => (v == null ? '' : String(v).trim());
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const icon = (name) => (typeof Icons !== 'undefined' && Icons[name]) || '';

  // The framework's script bridge gives a current window only in the desktop program.
  function packaged() {
    return typeof Native !== 'undefined' && !!Native && !!Native.window;
  }
  const version = () => (typeof APP_VERSION !== 'undefined' && APP_VERSION ? String(APP_VERSION) : '');

  function signedInUser() {
    try {
      return typeof API !== 'undefined' && API.user && typeof API.user.get === 'function' ? API.user.get() : null;
    } catch {
      return null;
    }
  }

  function shopName() {
    let name = '';
    try {
      if (typeof Settings !== 'undefined' && typeof Settings.shop === 'function') name = text(Settings.shop().shopName);
    } catch { /* the settings are not readable yet: fall through to the sign-in */ }
    if (!name) {
      const u = signedInUser();
      if (u) name = text(u.shopName) || text(u.name);
    }
    return name || FALLBACK_NAME;
  }

  function stampVersion() {
    const el = $('ssVersion');
    if (el) el.textContent = version() ? 'v' + version() : '';
  }

  // ---- Drawing the bar ----

  const WINDOW_BUTTONS = [
    ['tbMin', 'Minimise', 'minimize', '<svg viewBox="0 0 10 10" aria-hidden="true"><path d="M0 5.5h10"/></svg>'],
    ['tbMax', 'Maximise', 'toggleMaximize', '<svg viewBox="0 0 10 10" aria-hidden="true"><rect x="0.5" y="0.5" width="9" height="9"/></svg>'],
    ['tbClose', 'Close', 'close', '<svg viewBox="0 0 10 10" aria-hidden="true"><path d="M0 0l10 10M10 0L0 10"/></svg>'],
  ];

  function draw() {
    stampVersion();
    const bar = $('titlebar');
    if (!bar) return;
    const desktop = packaged();
    bar.innerHTML = `<div class="tb-drag" ${DRAG}>`
        + `<img class="tb-icon" src="img/app-icon.png" alt="" width="17" height="17" draggable="false" ${DRAG}>`
        + `<span id="tbShop" class="tb-shop" ${DRAG}></span>`
      + '</div>'
      + '<div id="tbslot" class="tbslot"></div>'
      + '<div class="tb-right">'
        + '<button type="button" id="tbSync" class="tb-sync" hidden></button>'
        + '<button type="button" id="tbMore" class="tb-more" data-tip="Menu" aria-label="Menu" aria-haspopup="menu" aria-expanded="false">⋮</button>'
        + (desktop ? WINDOW_BUTTONS.map(([id, words]) =>
          `<button type="button" id="${id}" class="tb-win${id === 'tbClose' ? ' tb-close' : ''}" title="${words}" aria-label="${words}"></button>`).join('') : '')
      + '</div>';

    if (desktop) {
      for (const [id, , call, picture] of WINDOW_BUTTONS) {
        const b = $(id);
        b.innerHTML = picture;
        b.addEventListener('click', () => windowCall(call));
      }
      bar.addEventListener('mousedown', startMove);
    }
    $('tbMore').addEventListener('click', toggleMenu);
    $('tbSync').addEventListener('click', () => {
      if (typeof Outbox !== 'undefined' && typeof Outbox.box === 'function') Outbox.box();
    });
    nameShop();
    paintSync();
  }

  function windowCall(call) {
    try {
      Promise.resolve(Native.window[call]()).catch((e) => console.error('window ' + call + ':', e));
    } catch (e) {
      console.error('window ' + call + ':', e);
    }
  }

  // A press with the main button on the drag area moves the window.
  function startMove(e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.closest('[' + DRAG + ']')) return;
    e.preventDefault();   // no text selection while the window moves
    windowCall('startDragging');
  }

  function nameShop() {
    const el = $('tbShop');
    if (!el) return;
    const name = shopName();
    el.textContent = name;
    el.title = name;   // the whole name, when the bar cuts it short
  }

  // ---- The waiting-work chip ----

  const count = (v) => (Number.isFinite(Number(v)) && Number(v) > 0 ? Math.floor(Number(v)) : 0);

  function paintSync() {
    let answer = null;
    try {
      if (typeof Outbox !== 'undefined' && typeof Outbox.counts === 'function') answer = Outbox.counts();
    } catch (e) {
      console.error('waiting work:', e);
    }
    if (answer && typeof answer.then === 'function') {
      return answer.then(paintChip, (e) => { console.error('waiting work:', e); paintChip(null); });
    }
    paintChip(answer);
    return undefined;
  }

  function paintChip(c) {
    const chip = $('tbSync');
    if (!chip) return;
    const stuck = count(c && c.stuckCount);
    const n = Math.max(count(c && c.count), stuck);
    if (!n) {
      chip.hidden = true;
      chip.innerHTML = '';
      chip.removeAttribute('title');
      return;
    }
    chip.hidden = false;
    chip.classList.toggle('refused', stuck > 0);
    chip.classList.toggle('in-hand', stuck === 0);
    chip.innerHTML = `<b>${n} waiting</b>` + (stuck ? ` <span class="tb-pill">${stuck} refused</span>` : '');
    chip.title = stuck
      ? `${n} saved on this computer; ${stuck} the server would not take. Click to see them.`
      : `${n} saved on this computer, waiting for the line. Click to see them.`;
  }

  // ---- The menu ----

  let menu = null;          // the open pop-up
  let stopListening = null; // removes its outside-press listener

  function toggleMenu() {
    if (menu) { closeMenu(); return; }
    const more = $('tbMore');
    menu = document.createElement('div');
    menu.className = 'tb-menu';
    menu.setAttribute('role', 'menu');
    const rows = [
      ['Check for updates', checkUpdates],
      ['About Nurvo Pharmacy', about],
    ];
    for (const [words, run] of rows) {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = words;
      b.addEventListener('click', () => { closeMenu(); run(); });
      menu.appendChild(b);
    }
    document.body.appendChild(menu);
    if (more) more.setAttribute('aria-expanded', 'true');
    // One turn later, so the click that opened it does not close it at once.
    const opened = menu;
    const timer = setTimeout(() => {
      if (menu !== opened) return;
      const onPress = (e) => {
        if (menu && menu.contains(e.target)) return;
        // The menu button's own click closes it; closing here too would let that click open it again.
        if (more && more.contains(e.target)) return;
        closeMenu();
      };
      document.addEventListener('mousedown', onPress, true);
      stopListening = () => document.removeEventListener('mousedown', onPress, true);
    }, 0);
    stopListening = () => clearTimeout(timer);
  }

  function closeMenu() {
    if (stopListening) { stopListening(); stopListening = null; }
    if (menu) { menu.remove(); menu = null; }
    const more = $('tbMore');
    if (more) more.setAttribute('aria-expanded', 'false');
  }

  function checkUpdates() {
    if (typeof Updates !== 'undefined' && typeof Updates.check === 'function') {
      Promise.resolve(Updates.check({ loud: true })).catch((e) => console.error('update check:', e));
    } else {
      about();
    }
  }

  // ---- Boxes from the bar: one at a time ----

  function box(html) {
    document.querySelectorAll('.tb-back').forEach((el) => el.remove());
    const back = document.createElement('div');
    back.className = 'tb-back';
    const inner = document.createElement('div');
    inner.className = 'tb-box';
    inner.setAttribute('role', 'dialog');
    inner.setAttribute('aria-modal', 'true');
    inner.innerHTML = html;
    back.appendChild(inner);
    // Esc closes the box and nothing under it.
    const onKey = (e) => {
      if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing || !back.isConnected) return;
      e.preventDefault();
      close();
    };
    const close = () => { back.remove(); document.removeEventListener('keydown', onKey); };
    document.addEventListener('keydown', onKey);
    back.addEventListener('click', (e) => {
      if (e.target === back || (e.target instanceof Element && e.target.closest('[data-close]'))) close();
    });
    document.body.appendChild(back);
    const first = inner.querySelector('[data-close]');
    if (first) first.focus();
    return close;
  }

  function about() {
    const u = signedInUser();
    const shop = u ? text(u.shopName) || text(u.name) : '';
    let checked = '';
    try {
      if (typeof Updates !== 'undefined' && typeof Updates.lastCheck === 'function') checked = text(Updates.lastCheck());
    } catch { /* shown as unavailable */ }
    return box('<h3>Nurvo Pharmacy</h3>'
      + '<p class="tb-box-sub">Billing and stock for a chemist\'s counter.</p>'
      + '<dl class="tb-facts">'
      + `<dt>Version</dt><dd>${esc(version() || 'unknown')}</dd>`
      + `<dt>Shop</dt><dd>${esc(shop || 'Not signed in')}</dd>`
      + `<dt>Updates</dt><dd>${esc(checked || 'unavailable')}</dd>`
      + '</dl>'
      + '<p>Your medicines, bills and reports are your shop\'s own. The national medicine list is kept on this computer,'
      + ' so searching it works whether or not the internet does.</p>'
      + '<div class="tb-box-actions"><button type="button" class="primary" data-close>Close</button></div>');
  }

  // ---- Outside addresses ----

  function say(words) {
    if (typeof Billing !== 'undefined' && typeof Billing.toast === 'function') Billing.toast(words, true);
    else console.warn(words);
  }

  // Never in the app's own window: it has no address bar and no way back.
  async function openOut(address) {
    let url;
    try {
      url = new URL(text(address), location.href);
    } catch {
      url = null;
    }
    if (!url || !OUTSIDE.has(url.protocol)) {
      say('That address cannot be opened: only web, mail and phone addresses open outside the program.');
      return false;
    }
    if (packaged() && typeof Native.invoke === 'function') {
      try {
        await Native.invoke('open_external', { url: url.href });
        return true;
      } catch (e) {
        console.warn('open_external:', e);
      }
    }
    try {
      window.open(url.href, '_blank', 'noopener,noreferrer');
      return true;
    } catch (e) {
      console.error('open:', e);
      return false;
    }
  }

  // The queue tells its counts with the event; without them, ask it.
  window.addEventListener('ph-outbox', (e) => {
    const d = e && e.detail;
    if (d && typeof d === 'object' && ('count' in d || 'stuckCount' in d)) paintChip(d);
    else paintSync();
  });
  globalThis.openExternal = openOut;

  return { draw, nameShop, stampVersion, paintSync, openOut, about, packaged };
})();
