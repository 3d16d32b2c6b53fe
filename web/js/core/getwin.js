// In a browser, the sign-in panel offers the desktop program once the update
// feed names an installer for it. The desktop window already is that program,
// so there it does nothing.
const GetWin = (() => {
  const FEED = '/pharmacy/updates/latest.json';
  const inBrowser = () => typeof Native === 'undefined'
    && typeof location !== 'undefined' && (location.protocol === 'http:' || location.protocol === 'https:');
  const webAddress = (v) => {
    try {
      const u = new URL(String(v), location.href);
      return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
    } catch {
      return '';
    }
  };

  // The installer the feed names: its own `installer` address, else the first
  // platform entry that carries one.
  function installerOf(feed) {
    if (!feed || typeof feed !== 'object') return '';
    const own = webAddress(feed.installer || '');
    if (own || !feed.platforms || typeof feed.platforms !== 'object') return own;
    for (const entry of Object.values(feed.platforms)) {
      const url = entry && typeof entry === 'object' ? webAddress(entry.url || '') : '';
      if (url) return url;
    }
    return '';
  }

  function offer(feed) {
    const el = document.getElementById('ssGet');
    const url = installerOf(feed);
    if (!el || !url) return false;
    const a = document.createElement('a');
    a.href = url;
    a.rel = 'noopener';
    a.textContent = 'Get the desktop program' + (feed.version ? ` (v${String(feed.version).replace(/^v/i, '')})` : '');
    el.replaceChildren(a);
    el.hidden = false;
    return true;
  }

  // Resolves whether the offer is shown; a missing or unreadable feed shows nothing.
  async function check() {
    if (!inBrowser()) return false;
    try {
      const res = await fetch(FEED, { cache: 'no-store' });
      if (!res.ok) return false;
      return offer(await res.json());
    } catch {
      return false;
    }
  }

  if (inBrowser()) check();

  return { check };
})();
