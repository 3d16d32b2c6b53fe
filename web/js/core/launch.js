// The counter's side of the launch: the counter window is shown once its first
// screen is drawn and never sooner than MIN after the page began, so the launch
// window is seen and the counter never comes up grey. When the shop lock guards
// opening, its password is asked in the launch window over a few events while
// the counter waits hidden behind its own wall.
const Launch = (() => {
  const MIN = 1400;
  const ACK_MS = 4000;
  const FADE_MS = 320;
  const LOCK_OFF_WORDS = 'The lock is off — set a new one in Settings → Lock & password';

  let readyCalled = false;
  let shown = false;
  let asking = false;

  const lock = () => (typeof Lock !== 'undefined' ? Lock : null);
  const bridge = () => (typeof Native !== 'undefined' && Native ? Native : null);
  const canInvoke = () => { const n = bridge(); return !!(n && typeof n.invoke === 'function'); };
  const canListen = () => { const n = bridge(); return !!(n && typeof n.listen === 'function' && typeof n.emit === 'function'); };
  const bootAt = () => (typeof __bootAt === 'number' ? __bootAt : Date.now());
  const quietly = (p) => { if (p && typeof p.catch === 'function') p.catch(() => {}); };

  // Two animation frames, or 150 ms, whichever comes first. A hidden window
  // runs no animation frames, so there the timer decides.
  function afterPaint(fn) {
    let done = false;
    const once = () => { if (!done) { done = true; fn(); } };
    try { requestAnimationFrame(() => requestAnimationFrame(once)); } catch { /* no frames here */ }
    setTimeout(once, 150);
  }

  function caretToWall() {
    const box = document.getElementById('lkWallPw');
    if (box && typeof box.focus === 'function') box.focus();
  }

  function show() {
    if (shown) return;
    shown = true;
    if (canInvoke()) {
      // A failed call is left to the host's fallback, which shows the window.
      Promise.resolve().then(() => bridge().invoke('app_ready')).then(caretToWall, () => {});
    }
    const card = document.getElementById('bootSplash');
    if (card) {
      card.classList.add('boot-out');
      setTimeout(() => card.remove(), FADE_MS);
    }
    caretToWall();
  }

  function walled() {
    const L = lock();
    try { return !!(L && typeof L.walled === 'function' && L.walled()); } catch { return false; }
  }

  function shopName() {
    try { return (typeof Settings !== 'undefined' && Settings.shop().shopName) || ''; } catch { return ''; }
  }

  function toast(words, bad) {
    if (typeof Billing !== 'undefined' && typeof Billing.toast === 'function') Billing.toast(words, bad);
  }

  // Puts the lock's question in the launch window; false when it cannot.
  function askInLaunch() {
    if (!canListen() || !canInvoke() || asking) return false;
    asking = true;
    const N = bridge();
    quietly(Promise.resolve().then(() => N.invoke('splash_hold')));
    const L = lock();
    let owner = false;
    try { owner = !!(L && typeof L.isOwner === 'function' && L.isOwner()); } catch { owner = false; }
    const payload = { shop: shopName(), owner };
    let acknowledged = false;
    const ask = () => { if (!shown) quietly(N.emit('ph-lock-ask', payload)); };
    const say = (text) => quietly(N.emit('ph-lock-say', { say: text ? String(text) : '' }));
    const text = (v) => String(v == null ? '' : v);

    const handlers = {
      'ph-splash-up': () => ask(),
      'ph-lock-shown': () => { acknowledged = true; },
      'ph-lock-try': async (p) => {
        let r;
        try { r = await L.openWith(text(p && p.pw)); } catch (e) { r = { ok: false, say: e && e.message }; }
        if (r && r.ok) show();
        else say(r && r.say);
      },
      'ph-lock-forgot': async (p) => {
        let r;
        try { r = await L.openForgot(text(p && p.pw)); } catch (e) { r = { ok: false, say: e && e.message }; }
        if (r && r.ok) { show(); toast(LOCK_OFF_WORDS); } else say(r && r.say);
      },
      'ph-lock-out': () => {
        show();
        setTimeout(() => { try { L.signOutFromWall(); } catch (e) { console.error(e); } }, 0);
      },
      'ph-lock-quit': () => {
        try { quietly(N.window.close()); } catch { /* the launch window closes itself */ }
      },
    };

    const listening = Object.keys(handlers).map((name) => {
      const fn = (e) => {
        const payloadOf = e && typeof e === 'object' && 'payload' in e ? e.payload : e;
        return handlers[name](payloadOf);
      };
      return Promise.resolve().then(() => N.listen(name, fn));
    });
    Promise.all(listening).then(() => {
      ask();
      setTimeout(() => { if (!acknowledged && !shown) show(); }, ACK_MS);
    }, () => show());
    return true;
  }

  function ready() {
    if (readyCalled) return;
    readyCalled = true;
    const wait = Math.max(0, MIN - (Date.now() - bootAt()));
    setTimeout(() => afterPaint(() => {
      if (shown) return;
      if (walled() && askInLaunch()) return;
      show();
    }), wait);
  }

  // Whenever the wall comes down after the counter said it was ready, the
  // counter is shown (right password, lock taken off, sign-out, lock found off).
  (() => {
    const L = lock();
    if (L && typeof L.whenUnwalled === 'function') {
      L.whenUnwalled(() => { if (readyCalled) show(); });
    }
  })();

  return {
    MIN,
    ready,
    show,
    get readyCalled() { return readyCalled; },
    get shown() { return shown; },
  };
})();
