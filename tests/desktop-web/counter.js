// The counter's test page: does what window.SCENARIO asks and reports.
(async () => {
  const s = window.SCENARIO || {};
  // Native rejects with the sentence itself; the bare bridge with an Error carrying it.
  const settle = (promise) => promise.then((value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: error instanceof Error ? error.message : error }));

  if (s.keys) {
    // F10 and Alt with a letter must reach the page, not the window system's menus.
    const seen = [];
    window.addEventListener('keydown', (event) => {
      seen.push((event.altKey ? 'Alt+' : '') + event.key);
      if (seen.includes('F10') && seen.includes('Alt+b')) report('keys', seen.filter((k) => k !== 'Alt+Alt'));
    });
  }
  if (s.dialogs) {
    report('dialog-ok', await Native.dialog.message('Saved.', { title: 'Nurvo test one', buttons: 'ok' }));
    report('dialog-no', await Native.dialog.message('Delete it?', { title: 'Nurvo test two', buttons: 'yesno', kind: 'warning' }));
  }
  if (s.hold) { await Native.invoke('splash_hold'); report('held', true); }
  if (typeof s.readyAfter === 'number') {
    setTimeout(() => Native.invoke('app_ready').then(() => report('ready-called', true)), s.readyAfter);
  }
  if (s.putBack) report('put-back', await settle(Native.invoke('update_put_back')));

  if (s.service) {
    // The service client from the program's own pages, through the host's HTTP plug-in.
    await new Promise((ok, fail) => {
      const tag = document.createElement('script');
      tag.src = 'js/core/api.js'; tag.onload = ok; tag.onerror = fail;
      document.head.appendChild(tag);
    });
    const out = { onLine: navigator.onLine, base: API.base(), downBefore: API.lineDown() };
    out.health = await settle(API.request('/health'));
    out.downAfter = API.lineDown();
    out.outside = await settle(Native.http.fetch('http://127.0.0.1:9/api/health'));
    report('service', out);
  }
  if (s.api) {
    const bridge = window.webkit.messageHandlers.nurvo;
    const out = {};
    out.withoutKey = await settle(bridge.postMessage(JSON.stringify({ cmd: 'splash_hold', args: {} })));
    out.wrongKey = await settle(bridge.postMessage(JSON.stringify({ key: 'x'.repeat(20), cmd: 'splash_hold', args: {} })));
    out.upperCase = await settle(Native.invoke('APP_READY'));
    out.listen = await settle(Native.listen('test-pong', () => {}));
    const desc = Object.getOwnPropertyDescriptor(window, 'Native');
    out.nativeFixed = !desc.writable && !desc.configurable && Object.isFrozen(Native);
    out.label = Native.window.label;

    // The page files' scheme: types, and a missing file is a 404.
    const icon = await fetch('img/app-icon.png');
    out.iconType = icon.headers.get('content-type');
    out.iconBytes = (await icon.arrayBuffer()).byteLength;
    out.missing = (await fetch('no/such/file.txt')).status;

    // The page's content policy: a script from an outside address never runs,
    // while the page's own inline script did and a data: picture still shows.
    if (s.outsideScript) {
      out.outsideScript = await new Promise((resolve) => {
        const tag = document.createElement('script');
        tag.src = s.outsideScript;
        tag.onload = tag.onerror = () => resolve(window.__outsideRan === true ? 'ran' : 'refused');
        document.head.appendChild(tag);
      });
      out.inlineRan = typeof window.__bootAt === 'number';
      const picture = new Image();
      picture.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
      out.dataPicture = await picture.decode().then(() => picture.naturalWidth, () => 0);
    }

    // DecompressionStream reads gzip made elsewhere (the test's own zlib).
    if (s.gzipBase64) {
      const bytes = Uint8Array.from(atob(s.gzipBase64), (c) => c.charCodeAt(0));
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
      out.gunzip = await new Response(stream).text();
    }
    report('api', out);

    // An event sent by this page reaches the launch window, whose answer comes back.
    let pong = null;
    await Native.listen('test-pong', ({ payload }) => { pong = payload; });
    for (let i = 0; i < 50 && !pong; i += 1) {
      await Native.emit('test-ping', { n: i, text: 'ping ✓' });
      await new Promise((r) => setTimeout(r, 200));
    }
    report('pong', pong);

    // The program's pages stay on their own files: going elsewhere is refused.
    setTimeout(() => report('still-here', location.href), 1500);
    location.href = 'http://127.0.0.1:9/elsewhere';
  }

  if (s.restart) {
    // One restart: the first run leaves a mark (committed before it asks), the second finds it.
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('nurvo_restart', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const runs = await new Promise((resolve) => {
      const get = db.transaction('kv').objectStore('kv').get('runs');
      get.onsuccess = () => resolve(get.result || 0);
      get.onerror = () => resolve(-1);
    });
    report('run', runs);
    if (runs === 0) {
      await new Promise((resolve, reject) => {
        const tx = db.transaction('kv', 'readwrite', { durability: 'strict' });
        tx.objectStore('kv').put(1, 'runs');
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      await Native.process.relaunch();
    }
  }

  if (s.storage === 'write') {
    localStorage.setItem('ph_probe', s.token);
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('nurvo_probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction('kv', 'readwrite');
        tx.objectStore('kv').put(s.token, 'probe');
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    });
    report('stored', true);
    setTimeout(() => Native.window.close(), 300);
  }
  if (s.storage === 'read') {
    const kept = await new Promise((resolve) => {
      const open = indexedDB.open('nurvo_probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onerror = () => resolve(null);
      open.onsuccess = () => {
        const get = open.result.transaction('kv').objectStore('kv').get('probe');
        get.onsuccess = () => resolve(get.result ?? null);
        get.onerror = () => resolve(null);
      };
    });
    report('kept', { local: localStorage.getItem('ph_probe'), indexed: kept });
    setTimeout(() => Native.window.close(), 300);
  }

  if (s.whatsapp) {
    // The WhatsApp window driven through the commands, step by step; the
    // test watches the window from outside and plays the phone.
    const until = async (check, what) => {
      for (let i = 0; i < 600; i += 1) {
        if (await check()) return;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error('the WhatsApp window never came to ' + what);
    };
    const events = [];
    await Native.listen('whatsapp-state', ({ payload }) => { events.push(payload); report('wa-event', payload); });
    report('wa-connect', await settle(Native.invoke('whatsapp_connect', { quiet: true })));
    report('wa-connect-again', await settle(Native.invoke('whatsapp_connect', { quiet: false })));
    await until(() => events.some((e) => e.login === 'ready'), 'linked');
    report('wa-status', await Native.invoke('whatsapp_status'));
    for (const [i, send] of s.whatsapp.sends.entries()) report('wa-send-' + i, await settle(Native.invoke('whatsapp_send', send)));
    // A send left for a person, whose window is closed under it.
    const waiting = settle(Native.invoke('whatsapp_send', { ...s.whatsapp.confirm, auto: false }));
    await until(async () => !(await Native.invoke('whatsapp_status')).parked, 'brought up');
    report('wa-held-up', true);
    await Native.invoke('whatsapp_close');
    report('wa-closed-send', await waiting);
    await until(() => events.some((e) => e.login === 'closed'), 'closed');
    report('wa-status-closed', await Native.invoke('whatsapp_status'));
  }

  if (s.phonepe) {
    // The PhonePe window's whole story: the page answers each note as the
    // counter would, and reports what it hears.
    const notes = [];
    await Native.listen('phonepe-rows', async ({ payload }) => {
      notes.push(payload);
      report('pp-event', payload);
      if (payload.parked === true && !notes.some((n) => n.sessionAsked)) {
        notes.push({ sessionAsked: true });
        report('pp-session', await settle(Native.invoke('phonepe_session')));
      }
      if (payload.note === 'the PhonePe window was closed') {
        report('pp-after-close', { parked: await Native.invoke('phonepe_parked'), open: await Native.invoke('phonepe_open') });
        if (s.phonepe.signIn) report('pp-forget', await settle(Native.invoke('phonepe_forget')));
        // Then "Connect PhonePe", once: the window opens in view.
        if (s.phonepe.inView && !notes.some((n) => n.inViewAsked)) {
          notes.push({ inViewAsked: true });
          report('pp-connect-in-view', await settle(Native.invoke('phonepe_connect', { quiet: false })));
        }
      }
    });
    report('pp-connect', await settle(Native.invoke('phonepe_connect', { quiet: true })));
    report('pp-parked-at-once', await Native.invoke('phonepe_parked'));
    if (s.phonepe.signIn) {
      // The program's own PhonePe client, signed in to the test's shop, files what the window reads.
      localStorage.setItem('ph_access', s.phonepe.signIn.access);
      localStorage.setItem('ph_user', JSON.stringify(s.phonepe.signIn.user));
      for (const file of ['js/core/api.js', 'js/core/money.js', 'js/core/dates.js', 'js/phonepe/phonepe.js']) {
        await new Promise((ok, fail) => {
          const tag = document.createElement('script');
          tag.src = file; tag.onload = ok; tag.onerror = fail;
          document.head.appendChild(tag);
        });
      }
      report('pp-client', await settle(PhonePe.connect({ quiet: true })));
    }
  }

  if (s.update) {
    // The chemist's way: the title bar's menu, then the box's own button; every
    // line the box shows is reported as it shows, since the program may end.
    const load = (src) => new Promise((ok, fail) => {
      const tag = document.createElement(src.endsWith('.css') ? 'link' : 'script');
      if (src.endsWith('.css')) { tag.rel = 'stylesheet'; tag.href = src; } else tag.src = src;
      tag.onload = ok; tag.onerror = () => fail(new Error('could not load ' + src));
      document.head.appendChild(tag);
    });
    for (const src of ['css/styles.css', 'js/core/dates.js', 'js/core/chrome.js', 'js/updates/updates.js']) await load(src);
    const bar = document.createElement('div');
    bar.id = 'titlebar';
    document.body.prepend(bar);
    Chrome.draw();
    document.getElementById('tbMore').click();
    [...document.querySelectorAll('.tb-menu button')].find((b) => b.textContent === 'Check for updates').click();
    const heading = await new Promise((resolve) => {
      const seen = () => document.querySelector('.tb-box h3');
      if (seen()) return resolve(seen());
      const watch = new MutationObserver(() => { if (seen()) { watch.disconnect(); resolve(seen()); } });
      watch.observe(document.body, { childList: true, subtree: true });
    });
    report('update-box', heading.textContent);
    const line = document.querySelector('.up-line');
    new MutationObserver(() => report('update-line', line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
    [...document.querySelectorAll('.tb-box button')].find((b) => b.textContent === 'Update now').click();
  }

  if (s.offerOverBill) {
    // The offer over a counter stand-in: an Item box whose Return puts the
    // typed medicine on the bill, Alt+B back to it, F9 saving the bill, and
    // F2 a line arriving by another way than the keys the box holds (a draft
    // put back, an order sent to the counter), which presses Update now.
    const load = (src) => new Promise((ok, fail) => {
      const tag = document.createElement(src.endsWith('.css') ? 'link' : 'script');
      if (src.endsWith('.css')) { tag.rel = 'stylesheet'; tag.href = src; } else tag.src = src;
      tag.onload = ok; tag.onerror = () => fail(new Error('could not load ' + src));
      document.head.appendChild(tag);
    });
    const lines = [];
    window.addEventListener('keydown', (e) => {
      if (e.key !== 'F2') return;
      lines.push('dolo');
      report('bill', lines.slice());
      [...document.querySelectorAll('.tb-box button')].find((b) => b.textContent === 'Update now').click();
    }, true);
    for (const src of ['css/styles.css', 'js/core/dates.js', 'js/updates/updates.js']) await load(src);
    const item = document.createElement('input');
    item.id = 'item';
    document.body.appendChild(item);
    item.focus();
    window.Bill = { state: { lines }, tabList: () => [{ lines: lines.length }] };
    item.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || !item.value) return;
      lines.push(item.value);
      item.value = '';
      report('bill', lines.slice());
    });
    window.addEventListener('keydown', (e) => {
      if (e.altKey && e.key === 'b') { item.focus(); report('counter-key', 'Alt+b'); }
      if (e.key === 'F9') { lines.splice(0); report('bill', []); }
    });
    document.addEventListener('focusin', () => report('focus', document.activeElement.textContent || document.activeElement.id));
    await Updates.check({ loud: false });
    const heading = document.querySelector('.tb-box h3');
    report('update-box', heading ? heading.textContent : null);
    const line = document.querySelector('.up-line');
    new MutationObserver(() => report('update-line', line.hidden ? null : line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true, attributes: true });
    const held = document.querySelector('.up-held');
    new MutationObserver(() => report('held', held.hidden ? null : held.textContent))
      .observe(held, { childList: true, characterData: true, subtree: true, attributes: true });
    new MutationObserver(() => { if (!document.querySelector('.tb-back')) report('box-gone', localStorage.getItem('ph_update_skip')); })
      .observe(document.body, { childList: true });
    const back = document.querySelector('.tb-back');
    new MutationObserver(() => report('aside', back.classList.contains('up-aside')))
      .observe(back, { attributes: true, attributeFilter: ['class'] });
  }

  if (s.updateOverVouchers) {
    // The offer standing while the voucher window is open: the box's lines,
    // its question, and which button has the keyboard with the ring it wears.
    const load = (src) => new Promise((ok, fail) => {
      const tag = document.createElement(src.endsWith('.css') ? 'link' : 'script');
      if (src.endsWith('.css')) { tag.rel = 'stylesheet'; tag.href = src; } else tag.src = src;
      tag.onload = ok; tag.onerror = () => fail(new Error('could not load ' + src));
      document.head.appendChild(tag);
    });
    report('vc-open', await settle(Native.invoke('open_vouchers', { url: s.updateOverVouchers })));
    for (const src of ['css/styles.css', 'js/core/dates.js', 'js/updates/updates.js']) await load(src);
    document.addEventListener('focusin', () => {
      const e = document.activeElement;
      const style = getComputedStyle(e);
      // A ring of the button's own colour reads as a bigger button, not a ring.
      report('focus', { button: e.textContent, ring: style.outlineStyle + ' ' + style.outlineWidth
        + (style.outlineColor === style.backgroundColor ? ' of its own colour' : '') });
    });
    await Updates.check({ loud: false });
    const heading = document.querySelector('.tb-box h3');
    report('update-box', heading ? heading.textContent : null);
    const watch = (sel, name) => {
      const e = document.querySelector(sel);
      const say = () => report(name, e.hidden ? null : e.textContent);
      new MutationObserver(say).observe(e, { childList: true, characterData: true, subtree: true, attributes: true });
      say();
    };
    // Where Update now stands, told again whenever the box's lines move it.
    const now = [...document.querySelectorAll('.tb-box button')].find((b) => b.textContent === 'Update now');
    const place = () => {
      const at = now.getBoundingClientRect();
      report('update-now-at', { x: Math.round(at.left + at.width / 2), y: Math.round(at.top + at.height / 2) });
    };
    new ResizeObserver(place).observe(document.querySelector('.tb-box'));
    watch('.up-vouchers', 'vouchers-line');
    watch('.up-ask', 'ask');
    watch('.up-line', 'update-line');
  }

  if (s.vouchers) {
    // The voucher window on one address, and on the other when the test types "o" here.
    report('vc-open', await settle(Native.invoke('open_vouchers', { url: s.vouchers.first })));
    window.addEventListener('keydown', async (event) => {
      if (event.key === 'o') report('vc-open-again', await settle(Native.invoke('open_vouchers', { url: s.vouchers.second })));
    });
    Native.invoke('app_ready');
  }
})().catch((error) => report('page-error', String(error && error.stack || error)));
