// The watcher's poll: hands over and empties what the reader kept, with its
// counters and the page's address, as JSON text.
(() => {
  try {
    if (!window.__nvOn) return JSON.stringify({ ok: true, running: false, page: location.href });
    const rows = Array.isArray(window.__nvBuf) ? window.__nvBuf : [];
    window.__nvBuf = [];
    return JSON.stringify({
      ok: true, running: true, rows, seen: window.__nvSeen || 0, hits: window.__nvHits || 0, page: location.href,
    });
  } catch (e) {
    return JSON.stringify({ ok: false, error: (e && e.message) || String(e) });
  }
})()
