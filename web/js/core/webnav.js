// The browser's address bar and Back button, for when the page is served to a
// browser: the open screen is written into the address as "#/route" (or
// "#/route:section"), Back goes to the screen before, a bookmarked address
// opens its screen, and a refresh or a closed tab is questioned while lines
// on the bill or the purchase voucher would be thrown away. In the desktop
// window none of this applies and every call does nothing.
const WebNav = (() => {
  const inBrowser = () => typeof Native === 'undefined'
    && typeof location !== 'undefined' && (location.protocol === 'http:' || location.protocol === 'https:');

  // The address the page was opened on, before the first screen writes its own.
  const opening = inBrowser() ? location.hash : '';

  let wired = null;     // { show, known, pending } once started
  let current = '';     // the hash of the screen on show
  let following = false;

  const hashOf = (route, section) => '#/' + encodeURIComponent(String(route))
    + (section ? ':' + encodeURIComponent(String(section)) : '');

  function parse(hash) {
    const m = /^#\/([^:]+)(?::(.+))?$/.exec(String(hash || ''));
    if (!m) return null;
    try {
      return { route: decodeURIComponent(m[1]), section: m[2] ? decodeURIComponent(m[2]) : '' };
    } catch {
      return null;
    }
  }

  function shellShown() {
    const shell = document.getElementById('shell');
    return !!shell && !shell.hidden;
  }

  const isKnown = (route) => {
    try { return !!(wired && typeof wired.known === 'function' && wired.known(route)); } catch { return false; }
  };

  // The router tells us every screen it opens.
  function mark(route, section) {
    if (!inBrowser() || !route) return;
    const hash = hashOf(route, section);
    if (hash === current && location.hash === hash) return;
    current = hash;
    // Before start (the first screen) and while following Back, the entry is
    // rewritten rather than added, so Back never walks into a loop.
    if (!wired || following) history.replaceState(history.state, '', hash);
    else history.pushState(null, '', hash);
  }

  function follow(hash) {
    const where = parse(hash);
    if (!where || !isKnown(where.route) || !shellShown()) return;
    following = true;
    try {
      wired.show(where.route, where.section ? { section: where.section } : {});
    } finally {
      following = false;
    }
  }

  function pendingLines() {
    try {
      const p = wired && wired.pending;
      const n = Number(typeof p === 'function' ? p() : p);
      return Number.isFinite(n) ? n : 0;
    } catch {
      return 0;
    }
  }

  // Given the router's `show`, the open `view`, `moved` (the chemist opened a
  // screen while the page was starting: the address opens nothing over it),
  // `known` (route → whether a pane exists for it) and `pending` (→ the lines
  // a reload would lose).
  function start(opts) {
    if (!inBrowser() || !opts || typeof opts.show !== 'function') return;
    const first = !wired;
    wired = { show: opts.show, known: opts.known, pending: opts.pending };
    if (!first) return;
    window.addEventListener('popstate', () => {
      if (location.hash !== current) follow(location.hash);
    });
    window.addEventListener('beforeunload', (e) => {
      if (pendingLines() > 0) {
        e.preventDefault();
        e.returnValue = '';
      }
    });
    const asked = parse(opening);
    if (asked && !opts.moved && isKnown(asked.route) && hashOf(asked.route, asked.section) !== hashOf(opts.view || '', '')) {
      wired.show(asked.route, asked.section ? { section: asked.section } : {});
    }
  }

  return { mark, start };
})();
