// The program's own updates: when to ask the host for a newer version, the
// offer with its notes, and the download's progress. It never interrupts a
// bill, a version turned down stays turned down, and it is never compulsory.
const Updates = (() => {
  const SKIP = 'ph_update_skip';
  const LAST = 'ph_update_last';
  const FIRST_CHECK_MS = 8000;
  const DAY_MS = 86400000;
  const BILL_WAIT_MS = 300000;
  const MB = 1048576;
  const ASIDE_LOOK_MS = 500;
  const PROGRESS = 'update://progress';
  const DONE = 'update://done';

  let busy = false;        // a check is waiting for the host
  let waiting = null;      // the one offer waiting for the counter's bill
  let waitTimer = null;
  let shownVersion = null; // the version whose box stands
  let installing = false;
  let watching = false;
  let offers = 0;          // boxes shown, for each offer's name

  const host = () => (typeof Native !== 'undefined' && Native && typeof Native.invoke === 'function' ? Native : null);
  const appVersion = () => (typeof APP_VERSION !== 'undefined' && APP_VERSION ? String(APP_VERSION) : '');
  const reasonOf = (e) => (e && typeof e.message === 'string' && e.message ? e.message : (typeof e === 'string' && e ? e : ''));

  function store(key, value) {
    try { localStorage.setItem(key, value); } catch { /* a full or closed store does not stop the check */ }
  }
  function read(key) {
    try { return localStorage.getItem(key); } catch { return null; }
  }
  const note = (what) => store(LAST, JSON.stringify({ at: Date.now(), what }));

  function serverName() {
    for (const address of [host() && host().server, typeof location !== 'undefined' ? location.href : '']) {
      try {
        if (address) return new URL(address).hostname;
      } catch { /* try the next */ }
    }
    return 'the server';
  }

  // Any tab's lines hold the offer, not only the bill in front.
  function billHasLines() {
    try {
      if (typeof Bill === 'undefined' || !Bill) return false;
      if (typeof Bill.tabList === 'function') return Bill.tabList().some((t) => t.lines > 0);
      return !!Bill.state && (Bill.state.lines || []).length > 0;
    } catch {
      return false;
    }
  }

  // The voucher window may be in the middle of a payment, and the restart
  // closes it for good: a host without the call has no such window.
  async function vouchersOpen() {
    const native = host();
    if (!native) return false;
    try { return (await native.invoke('vouchers_shown')) === true; } catch { return false; }
  }
  const VOUCHERS_OPEN = 'The Health vouchers window is open. The update closes it, and a voucher payment under way there would be cut off.';

  // ---- The box: one at a time over the whole page, shared with the title bar's ----

  function el(tag, className, words) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (words !== undefined) e.textContent = words;
    return e;
  }

  function box(parts) {
    document.querySelectorAll('.tb-back').forEach((b) => b.remove());
    shownVersion = null;
    const back = el('div', 'tb-back');
    const inner = el('div', 'tb-box up-box');
    inner.setAttribute('role', 'dialog');
    inner.setAttribute('aria-modal', 'true');
    inner.append(...parts);
    back.appendChild(inner);
    document.body.appendChild(back);
    return back;
  }

  function button(words, className, run) {
    const b = el('button', className, words);
    b.type = 'button';
    b.addEventListener('click', run);
    return b;
  }

  function tell(heading, line) {
    if (installing) return;  // the box of a running install is never replaced
    const actions = el('div', 'tb-box-actions');
    const back = box([el('h3', '', heading), el('p', 'tb-box-sub', line), actions]);
    const close = button('Close', 'primary', () => back.remove());
    actions.appendChild(close);
    close.focus();
  }

  // ---- The offer ----

  // A loud check does not wait for the next try: it offers at once, or says
  // why the offer waits.
  function offer(found, loud) {
    if (installing) return;  // the box of a running install is never replaced
    if (shownVersion === found.version && document.querySelector('.up-box')) return;
    waiting = found;         // one waiting offer: a later check's finding takes its place
    if (loud) {
      clearTimeout(waitTimer);
      waitTimer = null;
    }
    if (!waitTimer) tryOffer();
    if (loud && waiting === found) {
      tell('A new version is ready', 'Version ' + found.version + ' will be offered once the bills on the counter are saved.');
    }
  }

  function tryOffer() {
    waitTimer = null;
    if (!waiting || installing) return;
    if (billHasLines()) {
      waitTimer = setTimeout(tryOffer, BILL_WAIT_MS);
      return;
    }
    const found = waiting;
    waiting = null;
    show(found);
  }

  function noteLines(body) {
    return String(body || '').split(/\r?\n/)
      .map((line) => line.trim().replace(/^[-*]\s*/, ''))
      .filter((line) => line);
  }

  function show(found) {
    const have = appVersion();
    const parts = [
      el('h3', '', 'A new version is ready'),
      el('p', 'tb-box-sub', 'Version ' + found.version + (have ? ' · you have ' + have : '')),
    ];
    const lines = noteLines(found.body);
    if (lines.length) {
      const notes = el('div', 'up-notes');
      notes.append(...lines.map((line) => el('p', '', line)));
      parts.push(notes);
    }
    parts.push(el('p', 'up-fine', 'It downloads here and restarts once. Nothing to uninstall, and your medicines, bills and settings stay exactly as they are.'));
    const bar = el('div', 'up-bar');
    bar.hidden = true;
    const fill = el('div', 'up-fill');
    bar.appendChild(fill);
    const line = el('p', 'up-line');
    line.hidden = true;
    const actions = el('div', 'tb-box-actions');
    parts.push(bar, line, actions);
    const back = box(parts);
    back.classList.add('up-back');
    shownVersion = found.version;
    // Named for the host, which refuses an install of an offer put off with Later.
    const offer = 'offer-' + Date.now().toString(36) + '-' + (++offers);
    let closed = false;
    const later = button('Later', '', async () => {
      if (closed || later.disabled) return;
      closed = true;  // an install still waiting to begin sees it
      if (installing && !later.dataset.done) {
        // Later during the download stops it first; the box goes either way.
        const native = host();
        try { await native.invoke('update_stop', { offer }); } catch { /* the install's own failure says the rest */ }
      }
      store(SKIP, found.version);
      if (waiting && waiting.version === found.version) {
        waiting = null;
        clearTimeout(waitTimer);
        waitTimer = null;
      }
      shownVersion = null;
      stand.stop();
      back.remove();
    });
    const held = el('p', 'up-held');
    held.hidden = true;
    const vouchers = el('p', 'up-vouchers', VOUCHERS_OPEN);
    vouchers.hidden = true;
    vouchersOpen().then((open) => { vouchers.hidden = !open; });
    const ask = asking(actions);
    const now = button('Update now', 'primary', () => install({ offer, isClosed: () => closed, later, now, bar, fill, line, held, ask, vouchers }));
    actions.append(later, now);
    back.querySelector('.up-box').insertBefore(vouchers, back.querySelector('.up-fine'));
    back.querySelector('.up-box').insertBefore(held, actions);
    back.querySelector('.up-box').insertBefore(ask.el, actions);
    const stand = standing(back, later, line, held, ask);
    // No focus taken: a key meant for the counter is held, not taken as an
    // answer, and only a click or a key on a button of the box answers it.
  }

  // "Update now" with the voucher window open: the box asks in place of its
  // buttons, the keyboard on "Not yet", so a Return typed on does not close it.
  function asking(actions) {
    const el = document.createElement('div');
    el.className = 'up-ask';
    el.hidden = true;
    const heading = document.createElement('p');
    heading.className = 'up-ask-q';
    heading.textContent = 'Close the Health vouchers window?';
    const words = document.createElement('p');
    words.textContent = 'Finish any voucher payment there first: the update closes that window, and it does not open again by itself.';
    const row = document.createElement('div');
    row.className = 'tb-box-actions';
    let answer = null;
    let pending = null;
    const settle = (yes) => {
      el.hidden = true;
      actions.hidden = false;
      const done = answer;
      answer = null;
      pending = null;
      if (done) done(yes);
    };
    const no = button('Not yet', '', () => settle(false));
    const yes = button('Close it and update', 'primary', () => settle(true));
    row.append(no, yes);
    el.append(heading, words, row);
    return {
      el,
      open: () => !el.hidden,
      no: () => settle(false),
      // Resolves true to go on with the update.
      put() {
        if (pending) return pending;  // a second press while it asks waits for the same answer
        actions.hidden = true;
        el.hidden = false;
        no.focus();
        pending = new Promise((resolve) => { answer = resolve; });
        return pending;
      },
    };
  }

  // The bills sentence stands while a tab still has lines.
  const BILLS_FIRST = 'Save or clear the bills first';

  // While the box stands it holds the keyboard: Tab and Shift+Tab go round
  // its buttons, Escape is Later, Enter and Space work its focused button,
  // and no other key reaches the page behind; a held key says why. While any
  // tab has lines (before Update now) it steps aside into a corner and the
  // counter takes keys and clicks around it, so those bills can be saved.
  function standing(back, later, line, held, ask) {
    const inner = back.querySelector('.up-box');
    const aside = () => back.classList.contains('up-aside');
    const look = () => {
      if (!back.isConnected) return stop();
      const lines = billHasLines();
      back.classList.toggle('up-aside', !installing && lines);
      if (!lines && !installing && line.textContent === BILLS_FIRST) {
        line.textContent = '';
        line.hidden = true;
      }
    };
    const hold = (e) => {
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    const onKey = (e) => {
      if (!back.isConnected) return stop();
      if (aside()) return;
      const inBox = e.target instanceof Node && inner.contains(e.target);
      if (e.type === 'keydown' && e.key === 'Escape') {
        hold(e);
        if (ask.open()) ask.no();
        else if (!later.disabled) later.click();
        return;
      }
      // WebKitGTK names Shift+Tab by its key code alone (GTK's ISO_Left_Tab).
      if (e.type === 'keydown' && (e.key === 'Tab' || e.code === 'Tab' || e.keyCode === 9)) {
        hold(e);
        const stops = [...inner.querySelectorAll('button')].filter((b) => !b.disabled && !b.closest('[hidden]'));
        if (!stops.length) return;
        const at = stops.indexOf(document.activeElement);
        const step = e.shiftKey ? -1 : 1;
        const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
        stops[next].focus();
        return;
      }
      if (inBox && (e.key === 'Enter' || e.key === ' ')) return;  // the box's own button
      hold(e);
      if (e.type !== 'keydown' || ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(e.key)) return;
      held.hidden = false;
      held.textContent = installing
        ? 'The counter takes no keys until the new version starts, so nothing typed is lost in the restart.'
          + (later.disabled ? '' : ' Later stops the update.')
        : 'The counter waits for this box: choose Later or Update now.';
    };
    const timer = setInterval(look, ASIDE_LOOK_MS);
    for (const type of ['keydown', 'keypress', 'keyup']) window.addEventListener(type, onKey, true);
    look();
    function stop() {
      clearInterval(timer);
      for (const type of ['keydown', 'keypress', 'keyup']) window.removeEventListener(type, onKey, true);
    }
    return { stop };
  }

  // ---- The install ----

  async function install({ offer, isClosed, later, now, bar, fill, line, held, ask, vouchers }) {
    const native = host();
    if (!native || installing || isClosed()) return;
    // A line on any tab: the restart would lose it.
    if (billHasLines()) {
      line.hidden = false;
      line.textContent = BILLS_FIRST;
      return;
    }
    // Asked afresh: the window may have been opened or closed since the offer.
    const open = await vouchersOpen();
    vouchers.hidden = !open;
    if (open) {
      const go = await ask.put();
      if (!go) { now.focus(); return; }
      if (installing || isClosed()) return;
    }
    held.hidden = true;
    installing = true;
    now.disabled = true;  // Later stays: it stops the download
    bar.hidden = false;
    bar.classList.remove('up-stripes');
    fill.style.width = '0%';
    line.hidden = false;
    line.textContent = 'Starting…';
    let got = 0;
    let total = 0;
    const heard = [];
    const stopListening = () => {
      for (const [event, id] of heard.splice(0)) Promise.resolve(native.unlisten(event, id)).catch(() => {});
    };
    try {
      heard.push([PROGRESS, await native.listen(PROGRESS, ({ payload }) => {
        const p = payload || {};
        if (!total) {
          const t = Number(p.total);
          total = p.total !== null && Number.isFinite(t) && t > 0 ? t : 0;
        }
        got += Number(p.chunk) || 0;
        if (total > 0) {
          const percent = Math.min(100, Math.round((got / total) * 100));
          bar.classList.remove('up-stripes');
          fill.style.width = percent + '%';
          line.textContent = 'Downloading… ' + percent + '%';
        } else {
          bar.classList.add('up-stripes');
          fill.style.width = '100%';
          line.textContent = 'Downloading… ' + (got / MB).toFixed(1) + ' MB';
        }
      })]);
      heard.push([DONE, await native.listen(DONE, () => {
        later.disabled = true;  // the download is whole: the install takes moments
        later.dataset.done = '1';
        bar.classList.remove('up-stripes');
        fill.style.width = '100%';
        line.textContent = 'Installing…';
      })]);
      if (isClosed()) {  // Later came while the listening began: nothing starts
        stopListening();
        installing = false;
        return;
      }
      await native.invoke('update_install', { offer });
      line.textContent = 'Restarting into the new version…';
    } catch (e) {
      stopListening();
      installing = false;
      later.disabled = false;
      delete later.dataset.done;
      now.disabled = false;
      bar.hidden = true;
      line.textContent = 'That did not finish — ' + (reasonOf(e) || 'try again in a minute.') + ' The app you are running is untouched.';
    }
  }

  // An update whose new version could not start was put back by the host:
  // said once, and that version is left to a check the chemist asks for.
  async function putBack(native) {
    let back = null;
    try {
      back = await native.invoke('update_put_back');
    } catch {
      return;  // an older host without the call: nothing to say
    }
    if (!back || typeof back.sentence !== 'string') return;
    if (back.failed) store(SKIP, String(back.failed));
    tell('The update was put back', back.sentence);
  }

  // ---- Checking ----

  async function check({ loud = false } = {}) {
    const native = host();
    if (!native) {
      note('not the desktop app');
      if (loud) tell('This is the web version', 'Updates apply to the desktop app.');
      return null;
    }
    if (busy) return null;
    busy = true;
    let answer;
    try {
      answer = await native.invoke('update_check');
    } catch (e) {
      const reason = reasonOf(e) || 'unknown';
      note('failed: ' + reason);
      if (loud) {
        tell('Could not check just now',
          'This computer could not reach ' + serverName() + '. (' + reason + ') The app carries on working either way.');
      }
      return null;
    } finally {
      busy = false;
    }
    if (!answer || !answer.available) {
      const current = answer && answer.current ? String(answer.current) : '';
      note('up to date (' + (current || '?') + ')');
      if (loud) tell('You are on the latest version', 'Version ' + (current || appVersion()) + '.');
      return null;
    }
    const found = { version: String(answer.version), body: answer.notes == null ? '' : String(answer.notes) };
    note('found ' + found.version);
    if (!loud && found.version === read(SKIP)) return found;
    offer(found, loud);
    return found;
  }

  function watch() {
    if (!host() || watching) return;
    watching = true;
    putBack(host());
    setTimeout(() => check({ loud: false }), FIRST_CHECK_MS);
    setInterval(() => check({ loud: false }), DAY_MS);
  }

  function lastCheck() {
    let last = null;
    try {
      last = JSON.parse(read(LAST));
    } catch { /* unreadable: as if never checked */ }
    if (!last || typeof last !== 'object' || typeof last.what !== 'string' || !Number.isFinite(last.at)) return 'not checked yet';
    const minutes = Math.round((Date.now() - last.at) / 60000);
    const when = minutes < 1 ? 'just now'
      : minutes < 60 ? minutes + ' min ago'
        : Dates.dayMonthTime(last.at);
    return last.what + ' · ' + when;
  }

  return { check, watch, lastCheck };
})();
