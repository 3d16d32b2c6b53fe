// Bills and reminders from the shop's own WhatsApp number, through the host's
// hidden "whatsapp" window. WhatsApp's own window never comes up over the
// till: a bill is confirmed in the program's own card and the host is always
// told to press Send itself. In a plain browser tab nothing opens.
if (typeof window !== 'undefined' && !Array.isArray(window.WaKinds)) window.WaKinds = [];

const WaWeb = (() => {
  const CAP = 100;
  const GAP_MS = 15000;
  const TPL_MAX = 1500;
  const TRAIL_MAX = 80;
  const K_ON = 'nv_waweb_on';
  const K_MODE = 'nv_waweb_mode';
  const K_AFTER = 'nv_waweb_after';
  const K_COUNT = 'nv_waweb_count_v1';
  const K_TPL = 'nv_wa_templates_v1';
  const K_PENDING = 'nv_wa_templates_pending';
  const KIND = /^[a-z_]{1,30}$/;

  const text = (v) => (v == null ? '' : String(v));
  const esc = (s) => text(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const host = () => (typeof Native !== 'undefined' && Native && typeof Native.invoke === 'function' ? Native : null);
  const api = () => (typeof API !== 'undefined' && API && typeof API.request === 'function' ? API : null);
  const billing = () => (typeof Billing !== 'undefined' && Billing ? Billing : null);
  const say = (msg, bad) => { const B = billing(); if (B && typeof B.toast === 'function') { try { B.toast(msg, bad); } catch { /* no notice */ } } };
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const failText = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : text(e));

  // A private window may refuse storage: nothing is kept, nothing breaks.
  const read = (k) => { try { return localStorage.getItem(k); } catch { return null; } };
  const write = (k, v) => { try { localStorage.setItem(k, v); } catch { /* kept nowhere */ } };
  const remove = (k) => { try { localStorage.removeItem(k); } catch { /* kept nowhere */ } };

  // ---- Switches
  const using = () => read(K_ON) === '1';
  const on = () => !!host() && using();
  const mode = () => (read(K_MODE) === 'auto' ? 'auto' : 'confirm');
  const setMode = (m) => write(K_MODE, m === 'auto' ? 'auto' : 'confirm');
  const afterSave = () => on() && read(K_AFTER) === '1';
  const setAfterSave = (yes) => write(K_AFTER, yes ? '1' : '0');

  // ---- The trail of what the window did, newest first
  let trailList = [];
  const watchers = new Set();
  const tell = () => {
    for (const fn of Array.from(watchers)) { try { fn(); } catch (e) { console.error(e); } }
  };
  const note = (what) => {
    trailList.unshift({ at: Date.now(), what: text(what) });
    if (trailList.length > TRAIL_MAX) trailList = trailList.slice(0, TRAIL_MAX);
  };
  function trail(what) { note(what); tell(); }
  const notes = () => trailList.slice();
  function watch(fn) {
    watchers.add(fn);
    return () => { watchers.delete(fn); };
  }

  // ---- The host's event: the last values it brought
  const last = { login: '', me: '', qr: '', expired: false };
  let listening = false;
  function heard(p) {
    if (!p || typeof p !== 'object') return;
    if (text(p.login)) last.login = text(p.login);
    if (text(p.me)) last.me = text(p.me);
    if (typeof p.qr === 'string') { last.qr = p.qr; last.expired = !!p.expired; }
    if (text(p.note)) {
      note(p.note);
      // A person is needed: the code to scan, or "Use here".
      if (p.signin) say(text(p.note), true);
    }
    tell();
  }
  function listen() {
    const N = host();
    if (listening || !N || typeof N.listen !== 'function') return;
    listening = true;
    Promise.resolve().then(() => N.listen('whatsapp-state', (e) => heard(e && e.payload))).catch(() => { listening = false; });
  }

  // ---- The window
  async function connect({ quiet = false } = {}) {
    const N = host();
    if (!N) {
      if (!quiet) say('This works in the Nurvo app on the counter, not in a browser tab', true);
      return false;
    }
    listen();
    await N.invoke('whatsapp_connect', { quiet: !!quiet });
    write(K_ON, '1');
    return true;
  }
  function boot() {
    Promise.resolve().then(() => pullTemplates()).catch(() => {});
    // A day of billing is not held up by WhatsApp.
    if (on()) Promise.resolve().then(() => connect({ quiet: true })).catch(() => {});
  }
  async function quietCall(name, args, failed) {
    const N = host();
    if (!N) return failed;
    try { return await N.invoke(name, args); } catch { return failed; }
  }
  const status = async () => { const s = await quietCall('whatsapp_status', undefined, null); return s && typeof s === 'object' ? s : null; };
  const show = async () => { await quietCall('whatsapp_show', undefined, null); };
  const hide = async () => { await quietCall('whatsapp_hide', undefined, null); };
  const press = async (what) => { const r = await quietCall('whatsapp_press', { what }, ''); return r == null ? '' : r; };
  async function close() {
    // First, so the window does not come back by itself at the next start.
    write(K_ON, '0');
    await quietCall('whatsapp_close', undefined, null);
  }

  // ---- Numbers
  function toNumber(phone) {
    const d = text(phone).replace(/\D/g, '');
    if (/^[6-9]\d{9}$/.test(d)) return '91' + d;
    if (/^0[6-9]\d{9}$/.test(d)) return '91' + d.slice(1);
    if (/^91[6-9]\d{9}$/.test(d)) return d;
    return '';
  }
  function pretty(n) {
    const t = text(n);
    if (/^\d{12}$/.test(t)) return '+' + t.slice(0, 2) + ' ' + t.slice(2, 7) + ' ' + t.slice(7);
    return t ? '+' + t : '';
  }

  // ---- The allowance for sending by itself
  // The day on this computer's calendar, written without leading zeros.
  const dayOf = (now) => Dates.today(now).split('-').map(Number).join('-');
  function counts(now = Date.now()) {
    const day = dayOf(now);
    try {
      const c = JSON.parse(read(K_COUNT));
      if (c && c.day === day && Number.isFinite(c.n) && Number.isFinite(c.last)) return { day, n: c.n, last: c.last };
    } catch { /* a fresh day */ }
    return { day, n: 0, last: 0 };
  }
  function readiness(now = Date.now()) {
    const c = counts(now);
    if (c.n >= CAP) {
      return { ready: false, why: `${CAP} bills have gone by themselves today — the rest wait for tomorrow, or switch to pressing Send yourself` };
    }
    const left = c.last + GAP_MS - now;
    if (left > 0) {
      return { ready: false, wait: left,
        why: `The last one went ${Math.round((GAP_MS - left) / 1000)} s ago — WhatsApp is given ${GAP_MS / 1000} s between bills` };
    }
    return { ready: true, left: CAP - c.n };
  }
  function record(now = Date.now()) {
    const c = counts(now);
    const next = { day: c.day, n: c.n + 1, last: now };
    write(K_COUNT, JSON.stringify(next));
    return next;
  }

  // Sliced: a whole PDF turned into text in one call is more than some machines allow.
  function b64(bytes) {
    const u = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes || []);
    let out = '';
    for (let i = 0; i < u.length; i += 32768) out += String.fromCharCode.apply(null, u.subarray(i, i + 32768));
    return btoa(out);
  }
  const isBytes = (b) => b != null && (ArrayBuffer.isView(b) || Array.isArray(b));

  // A one-page PDF written by hand, to try attaching before a real bill depends on it.
  function testPdf() {
    const content = 'BT /F1 18 Tf 60 760 Td (Nurvo - WhatsApp test PDF) Tj ET';
    const objects = [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
      `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
      '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    ];
    let out = '%PDF-1.4\n';
    const offsets = objects.map((body, i) => {
      const at = out.length;
      out += `${i + 1} 0 obj\n${body}\nendobj\n`;
      return at;
    });
    const table = out.length;
    out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
      + offsets.map((n) => String(n).padStart(10, '0') + ' 00000 n \n').join('')
      + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${table}\n%%EOF\n`;
    return new TextEncoder().encode(out);
  }

  // ---- The question, in the program's own card
  function askSend({ to, who, words, name }) {
    const B = billing();
    if (!B) return Promise.resolve(false);
    const line = 'To ' + (who ? who + ' · ' : '') + pretty(to) + (name ? ' · with the PDF ' + name : '');
    const said = text(words);
    if (typeof B.modal !== 'function') {
      if (typeof B.confirmBox !== 'function') return Promise.resolve(false);
      // The box's body is markup: everything the customer or the shop typed is escaped.
      return Promise.resolve(B.confirmBox('Send on WhatsApp?', esc(line + '\n\n' + said).replace(/\n/g, '<br>'))).then((y) => !!y);
    }
    return new Promise((resolve) => {
      let settled = false;
      let wired = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const html = '<div class="wweb-ask"><h3>Send on WhatsApp?</h3><div class="wweb-askcard"><p class="wweb-line"></p>'
        + '<div class="wweb-bubble"></div></div><div class="wweb-askacts modal-actions">'
        + '<button type="button" class="ghost" data-wa="no">Cancel</button>'
        + '<button type="button" class="primary" data-wa="yes">Send</button></div></div>';
      const wire = (box, shut) => {
        if (wired || !box) return;
        const yes = box.querySelector('[data-wa="yes"]');
        const no = box.querySelector('[data-wa="no"]');
        if (!yes || !no) return;
        wired = true;
        box.querySelector('.wweb-line').textContent = line;
        const bubble = box.querySelector('.wweb-bubble');
        bubble.textContent = said || 'No message — the PDF goes alone.';
        // Settled before the card closes: closing runs the no-handler.
        const done = (v) => { answer(v); if (typeof shut === 'function') shut(); };
        yes.addEventListener('click', () => done(true));
        no.addEventListener('click', () => done(false));
        box.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || e.defaultPrevented || e.isComposing) return;
          e.preventDefault();
          done(document.activeElement !== no);
        });
        yes.focus();
      };
      const got = B.modal(html, (box, shut) => wire(box, shut), () => answer(false));
      if (got && typeof got === 'object') wire(got.el || got.box || got.element, got.close);
    });
  }

  // A send by itself waits out the rest of the gap since the last one went;
  // the day's allowance used up answers "limit" instead.
  async function gapKept() {
    for (;;) {
      const r = readiness(Date.now());
      if (r.ready) return null;
      if (!(r.wait > 0)) return { sent: false, error: 'limit', why: r.why };
      await wait(r.wait);
    }
  }

  // ---- One send, used by every screen
  async function send({ phone, text: words = '', pdfBytes = null, fileName = 'bill.pdf', auto, who = '' } = {}) {
    const N = host();
    if (!N || !using()) return { sent: false, error: 'not-connected' };
    const to = toNumber(phone);
    if (!to) return { sent: false, error: 'bad-number' };
    const byItself = auto != null ? !!auto : mode() === 'auto';
    if (byItself) {
      const r = readiness(Date.now());
      if (!r.ready) return { sent: false, error: 'limit', why: r.why };
    } else {
      const name = isBytes(pdfBytes) && pdfBytes.length ? fileName : '';
      if (!(await askSend({ to, who, words, name }))) {
        trail('to ' + pretty(to) + ': not sent — cancelled');
        return { sent: false, outcome: 'cancelled' };
      }
    }
    listen();
    trail('to ' + pretty(to) + (isBytes(pdfBytes) ? ', with the PDF' : '') + (byItself ? ', by itself' : ', Send pressed in Nurvo'));
    const args = { phone: to, text: text(words), pdf: isBytes(pdfBytes) ? b64(pdfBytes) : null, name: fileName, auto: true };
    let failure = '';
    for (let retries = 0; ; retries += 1) {
      try {
        const r = await N.invoke('whatsapp_send', args);
        const steps = r && Array.isArray(r.steps) ? r.steps : [];
        for (const s of steps) note(s);
        trail(r && r.sent ? 'sent' : 'not sent: ' + (text(r && r.outcome) || 'unknown'));
        if (r && r.sent && byItself) record(Date.now());
        return r && typeof r === 'object' ? r : { sent: false, outcome: 'unknown' };
      } catch (e) {
        failure = failText(e);
        // Only a send by itself waits its turn; one the shop confirmed shows its failure.
        if (byItself && retries < 15 && failure.includes('"error":"busy"')) {
          await wait(2000);
          // The bill WhatsApp was busy with may have gone meanwhile: the gap counts from it.
          const held = await gapKept();
          if (held) { trail('stopped: limit'); return held; }
          continue;
        }
        break;
      }
    }
    let error = failure;
    let steps = [];
    try {
      const j = JSON.parse(failure);
      if (j && typeof j === 'object' && text(j.error)) { error = text(j.error); steps = Array.isArray(j.steps) ? j.steps : []; }
    } catch { /* a plain sentence */ }
    for (const s of steps) note(s);
    trail('stopped: ' + error);
    return { sent: false, error };
  }

  // Bills on their way, by bill and number: a second press joins the send already going.
  const going = new Map();
  function sendBill(inv, options) {
    const b = inv || {};
    const id = text(b._id != null ? b._id : b.id), no = text(b.invoiceId || b.invoiceNumber);
    if (!id && !no) return sendBillOnce(b, options);
    const key = [id, no, toNumber(b.customerPhone)].join('|');
    if (going.has(key)) return going.get(key);
    const run = sendBillOnce(b, options).finally(() => { going.delete(key); });
    going.set(key, run);
    return run;
  }
  async function sendBillOnce(inv, { text: words = '', pdf = null, name = '', quiet = false } = {}) {
    const b = inv || {};
    const to = toNumber(b.customerPhone);
    const who = text(b.customerName).trim() || pretty(to);
    if (!to) {
      if (!quiet) say('No mobile number on this bill', true);
      return { sent: false, error: 'bad-number' };
    }
    if (mode() === 'auto') say('Sending the bill to ' + who + ' on WhatsApp…');
    let bytes = null;
    if (pdf != null) {
      // Made only now: a bill without a number never has a PDF made for nothing.
      try { bytes = typeof pdf === 'function' ? await pdf() : pdf; } catch { bytes = null; }
      if (!isBytes(bytes) || !bytes.length) {
        bytes = null;
        trail('the PDF could not be made — the message goes alone');
      }
    }
    const fileName = text(name || b.invoiceId || b.invoiceNumber || 'bill').replace(/[^A-Za-z0-9_.-]+/g, '-') + '.pdf';
    const r = await send({ phone: b.customerPhone, text: words, pdfBytes: bytes, fileName, who });
    if (r.outcome !== 'cancelled') say(outcomeWords(r, who), !(r.sent || r.outcome === 'left-open'));
    return r;
  }

  // ---- The outcome in the shop's words
  const ERRORS = {
    'not-connected': 'WhatsApp is not connected on this counter — Settings → WhatsApp',
    'not-on-whatsapp': 'That number is not on WhatsApp',
    'bad-number': 'That is not a mobile number WhatsApp can take',
    busy: 'WhatsApp is still busy with the last bill — try again in a moment',
    'chat-did-not-open': 'The chat did not open in WhatsApp — Settings → WhatsApp shows where it stopped',
    'message-not-typed': 'The message could not be put in the chat — Settings → WhatsApp shows where it stopped',
    'document-not-sent': 'The PDF did not go — it may still be waiting in the WhatsApp window',
    'message-not-sent': 'The message did not go — it may still be waiting in the WhatsApp window',
    'window-closed': 'The WhatsApp window was closed before Send was pressed',
    'no-answer': 'The WhatsApp window is not answering — bring it back from Settings → WhatsApp',
  };
  const ATTACHED = ['document', 'input', 'paste', 'drop'];
  function outcomeWords(r, who = '') {
    if (!r) return 'Nothing was sent';
    const to = who ? ' to ' + who : '';
    if (r.sent) {
      if (r.pdf === 'not-attached') return 'The message went' + to + ' on WhatsApp, but the PDF could not be attached — send it by hand';
      return 'Sent on WhatsApp' + to + (ATTACHED.includes(r.pdf) ? ', with the PDF' : '');
    }
    switch (r.outcome) {
      case 'cancelled': return 'Not sent';
      case 'left-open': return 'The bill is still waiting in the WhatsApp window — press Send there';
      case 'replaced': return 'An earlier bill' + to + ' was not sent — a newer bill took its place in the WhatsApp window';
      case 'signed-out': return 'WhatsApp signed out before the bill went — scan the code again';
      case 'no-answer': return 'The WhatsApp window stopped answering after the chat opened — nothing is counted as sent; look in the WhatsApp window and send again if it did not go';
      case 'message-missing': return 'The message was not in the WhatsApp chat, so it did not go — send it again';
      case 'nothing-sent': return 'Nothing went' + to + ' on WhatsApp — ' +
        (r.pdf === 'not-attached' ? 'the PDF could not be attached and there was no message; send it by hand' : 'there was nothing to send');
      default: break;
    }
    const error = text(r.error);
    if (error === 'limit') return text(r.why) || 'Not sent — the limit for sending by itself is reached';
    if (error.startsWith('not-signed-in')) return 'WhatsApp needs the code scanned again — the window is open';
    if (Object.prototype.hasOwnProperty.call(ERRORS, error)) return ERRORS[error];
    return error ? 'Not sent: ' + error : 'Not sent';
  }

  // ---- Templates: local, and on the account
  const templateKey = () => {
    const k = typeof window !== 'undefined' ? window.WaTemplateKey : undefined;
    return text(k) || 'wa_templates_v1';
  };
  function tidy(rec) {
    const out = {};
    if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return out;
    for (const [kind, body] of Object.entries(rec)) {
      if (KIND.test(kind) && typeof body === 'string' && body.trim()) out[kind] = body.slice(0, TPL_MAX);
    }
    return out;
  }
  let kept = null;
  let pulled = false;
  function templates() {
    if (!kept) {
      let rec = null;
      try { rec = JSON.parse(read(K_TPL)); } catch { rec = null; }
      kept = tidy(rec);
    }
    return kept;
  }
  const templateOf = (kind) => text(templates()[kind]);
  const keep = (rec) => { kept = tidy(rec); write(K_TPL, JSON.stringify(kept)); };
  const putAll = (A) => A.request('/appdata/' + encodeURIComponent(templateKey()),
    { method: 'PUT', body: { data: templates() }, noHold: true, noLock: true });

  async function saveTemplate(kind, body) {
    const t = text(body).slice(0, TPL_MAX);
    const rec = { ...templates() };
    if (t.trim()) rec[kind] = t; else delete rec[kind];
    keep(rec);
    const A = api();
    if (!A) return false;
    try {
      await putAll(A);
      remove(K_PENDING);
      return true;
    } catch {
      write(K_PENDING, '1');
      return false;
    }
  }
  async function pullTemplates() {
    const A = api();
    if (pulled || !A) return false;
    pulled = true;
    // The copy here is newer than the account's until its save goes up.
    if (read(K_PENDING) === '1') {
      try { await putAll(A); remove(K_PENDING); } catch { /* still pending */ }
      return false;
    }
    try {
      const got = await A.request('/appdata/' + encodeURIComponent(templateKey()));
      if (got && got.data && typeof got.data === 'object' && !Array.isArray(got.data)) { keep(got.data); return true; }
    } catch { /* the copy here stands */ }
    return false;
  }

  function fill(tpl, vars) {
    const v = vars || {};
    const own = (k) => Object.prototype.hasOwnProperty.call(v, k);
    const out = [];
    for (const line of text(tpl).replace(/\r\n?/g, '\n').split('\n')) {
      let known = 0;
      let blank = 0;
      const done = line.replace(/\{([a-z_]+)\}/g, (whole, k) => {
        if (!own(k)) return whole;
        known += 1;
        const value = v[k] == null ? '' : text(v[k]);
        if (!value.trim()) blank += 1;
        return value;
      });
      // "Baaki: {due}" on a bill paid in full says nothing.
      if (known && blank === known) continue;
      out.push(done);
    }
    return out.join('\n').replace(/\n{3,}/g, '\n\n').trim();
  }
  function message(kind, vars, standard) {
    const t = templateOf(kind);
    return t.trim() ? fill(t, vars) : text(standard);
  }
  const kinds = () => {
    const list = typeof window !== 'undefined' ? window.WaKinds : undefined;
    return Array.isArray(list) ? list.filter((k) => k && typeof k === 'object' && text(k.id)) : [];
  };

  // ======================= Settings → WhatsApp =======================

  const el = (tag, cls, words) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (words != null) e.textContent = words;
    return e;
  };
  const button = (words, cls) => { const b = el('button', cls, words); b.type = 'button'; return b; };
  const after = (ms, fn) => setTimeout(fn, ms);
  // The code picture comes from the outside page: only a picture of our own kinds is shown.
  const safeQr = (src) => typeof src === 'string'
    && (src.startsWith('data:image/png;base64,') || src.startsWith('data:image/svg+xml;base64,'));
  const clock = (at) => new Date(at).toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  const lineOf = (n) => clock(n.at) + '  ' + n.what;

  const SITUATIONS = {
    closed: ['Not connected', 'Press "Link WhatsApp" and scan the code that appears here with the shop\'s phone. The link stays on this computer; Nurvo never sees your chats.'],
    qr: ['Scan this code with the shop\'s phone', 'On the phone: WhatsApp (or WhatsApp Business) → ⋮ or Settings → Linked devices → Link a device, and point it at the code below.'],
    conflict: ['Open somewhere else', 'WhatsApp is open in another window or browser. Press "Use it here" to send from this counter.'],
    ready: ['Linked', 'Ready to send. WhatsApp runs out of sight on this computer — nothing to keep open.'],
    other: ['Starting WhatsApp…', 'The code to scan appears here in a few seconds.'],
  };

  function draw(pane, { heading = true } = {}) {
    if (!pane) return;
    const again = () => draw(pane, { heading });
    pane.textContent = '';
    const wrap = el('div', 'wweb-wrap');
    pane.appendChild(wrap);
    if (heading) {
      const top = el('div', 'wweb-top');
      top.append(el('h2', '', 'WhatsApp'), el('p', 'wweb-hint', 'Bills from your own WhatsApp number'));
      wrap.appendChild(top);
    }
    const isOn = using();
    const use = el('label', 'wweb-use');
    const box = el('input');
    box.type = 'checkbox';
    box.checked = isOn;
    box.setAttribute('data-w', 'use');
    use.append(box, el('b', '', 'Use WhatsApp on this counter'));
    wrap.append(use, el('p', 'wweb-note', isOn
      ? 'On: WhatsApp stays linked on this computer and bills go to the customer\'s chat from your number. Switch off to stop all of it.'
      : 'Off: Nurvo never opens WhatsApp here. Switch on to send bills from your own WhatsApp or WhatsApp Business number.'));
    box.addEventListener('change', async () => {
      if (box.checked) write(K_ON, '1');
      else {
        await close();
        say('WhatsApp is switched off on this counter');
      }
      again();
    });

    let card = null;
    let trailBox = null;
    if (isOn) {
      card = el('div', 'wweb-card');
      card.setAttribute('data-w', 'status');
      card.appendChild(el('div', 'wweb-state', 'Checking…'));
      wrap.append(card, howCard(again), tryCard());
      const t = el('div', 'wweb-card');
      const head = el('div', 'wweb-head', 'What the window did');
      const copy = button('Copy');
      copy.setAttribute('data-w', 'copy');
      copy.addEventListener('click', copyTrail);
      head.appendChild(copy);
      trailBox = el('div', 'wweb-trail');
      t.append(head, trailBox);
      wrap.appendChild(t);
    }
    // The words are the shop's whichever way a message goes.
    const msg = el('div', 'wweb-card');
    msg.setAttribute('data-w', 'message');
    wrap.appendChild(msg);
    drawMessage(msg);
    if (!isOn) return;

    listen();
    const paintStatus = statusPainter(card, again);
    const paintTrail = () => {
      const list = trailList.slice(0, 40);
      trailBox.textContent = '';
      if (!list.length) trailBox.appendChild(el('div', 'wweb-hint', 'Nothing yet.'));
      for (const n of list) trailBox.appendChild(el('div', '', lineOf(n)));
    };
    paintStatus();
    paintTrail();
    const stop = watch(() => {
      if (!wrap.isConnected) { stop(); return; }
      paintStatus();
      paintTrail();
    });
  }

  function howCard(again) {
    const c = el('div', 'wweb-card');
    c.appendChild(el('div', 'wweb-head', 'How a bill goes'));
    const option = (value, title, hint, cls) => {
      const o = el('label', cls);
      const r = el('input');
      r.type = 'radio';
      r.name = 'wweb-mode';
      r.value = value;
      r.checked = mode() === value;
      const words = el('span');
      words.append(el('b', '', title), el('span', 'wweb-hint', hint));
      o.append(r, words);
      r.addEventListener('change', async () => {
        if (!r.checked) return;
        if (value === 'auto') {
          const B = billing();
          const yes = B && typeof B.confirmBox === 'function'
            ? await B.confirmBox('Send bills by themselves?', esc('WhatsApp can block a number that sends automatically — even a WhatsApp Business number — and there is no appeal Nurvo can make for you. If your number matters to your shop, keep "I press Send".'), 'Yes, send by itself')
            : false;
          if (!yes) { again(); return; }
        }
        setMode(value);
        trail('how a bill goes: ' + (value === 'auto' ? 'by itself' : 'you press Send'));
      });
      return o;
    };
    const afterBox = el('label', 'wweb-opt');
    const tick = el('input');
    tick.type = 'checkbox';
    tick.setAttribute('data-w', 'after');
    tick.checked = read(K_AFTER) === '1';
    tick.addEventListener('change', () => setAfterSave(tick.checked));
    const words = el('span');
    words.append(el('b', '', 'Send the bill as soon as it is saved'),
      el('span', 'wweb-hint', 'When the bill has a mobile number. Otherwise send from the bill\'s WhatsApp button.'));
    afterBox.append(tick, words);
    c.append(
      option('confirm', 'I check it and press Send', 'Nurvo shows the message and the PDF\'s name, and nothing leaves until you press Send. WhatsApp\'s own window never comes up. The safe choice for your number.', 'wweb-opt'),
      option('auto', 'Send by itself', `WhatsApp can block a number that sends automatically — business numbers too — and a daily limit does not prevent it. Only the bill's own customer, one at a time, ${GAP_MS / 1000} seconds apart, at most ${CAP} a day.`, 'wweb-opt wweb-warn'),
      afterBox);
    return c;
  }

  function tryCard() {
    const c = el('div', 'wweb-card');
    c.appendChild(el('div', 'wweb-head', 'Try it'));
    const row = el('div', 'wweb-test');
    const num = el('input');
    num.setAttribute('inputmode', 'numeric');
    num.maxLength = 12;
    num.placeholder = 'A mobile number — your own is best';
    num.setAttribute('data-w', 'number');
    const plain = button('Send a test message');
    const withPdf = button('…with a test PDF');
    plain.setAttribute('data-w', 'test');
    withPdf.setAttribute('data-w', 'test-pdf');
    const go = async (pdf) => {
      if (!toNumber(num.value)) { say('Type a 10-digit mobile number to try it on', true); return; }
      const r = await send({ phone: num.value, text: 'Nurvo test — WhatsApp is working from this counter.',
        pdfBytes: pdf ? testPdf() : null, fileName: 'Nurvo-test.pdf' });
      say(outcomeWords(r), !(r && (r.sent || r.outcome === 'left-open')));
    };
    plain.addEventListener('click', () => go(false));
    withPdf.addEventListener('click', () => go(true));
    row.append(num, plain, withPdf);
    c.appendChild(row);
    return c;
  }

  async function copyTrail() {
    const all = trailList.map(lineOf).join('\n');
    try {
      await navigator.clipboard.writeText(all);
      say('Copied');
      return;
    } catch { /* the hidden box below */ }
    const area = el('textarea');
    area.value = all;
    area.setAttribute('readonly', '');
    area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
    document.body.appendChild(area);
    let ok = false;
    try { area.select(); ok = document.execCommand('copy'); } catch { ok = false; }
    area.remove();
    if (ok) say('Copied'); else say('Could not copy', true);
  }

  function statusPainter(card, again) {
    let round = 0;
    const paint = async () => {
      const mine = ++round;
      const s = (await status()) || {};
      if (mine !== round || !card.isConnected) return;
      const open = !!s.open;
      const login = text(s.login) || last.login;
      const me = text(s.me) || last.me;
      const qr = typeof s.qr === 'string' && s.qr ? s.qr : login === 'qr' ? last.qr : '';
      const expired = !!s.expired || (login === 'qr' && last.expired);
      const key = !open ? 'closed' : SITUATIONS[login] ? login : 'other';
      const [head, sentence] = SITUATIONS[key === 'closed' ? 'closed' : key];
      card.textContent = '';
      const state = el('div', 'wweb-state' + (key === 'ready' ? ' on' : ''));
      state.append(el('b', '', key === 'ready' && me ? head + ' to ' + pretty(me) : head), el('p', '', sentence));
      card.appendChild(state);
      if (open && login === 'qr') {
        const qrBox = el('div', 'wweb-qrbox');
        if (safeQr(qr)) {
          const img = el('img', 'wweb-qr' + (expired ? ' wweb-qr-old' : ''));
          img.alt = 'WhatsApp code to scan';
          img.src = qr;
          qrBox.appendChild(img);
        } else qrBox.appendChild(el('p', 'wweb-hint', 'Getting the code…'));
        if (expired) {
          const fresh = button('Get a new code');
          fresh.addEventListener('click', async () => { fresh.disabled = true; await press('refresh'); after(1500, paint); });
          qrBox.appendChild(fresh);
        }
        card.appendChild(qrBox);
      }
      const acts = el('div', 'wweb-acts');
      if (open) {
        if (login === 'conflict') {
          const here = button('Use it here', 'primary');
          here.addEventListener('click', async () => { here.disabled = true; await press('use-here'); after(2500, paint); });
          acts.appendChild(here);
        }
        const away = button(s.parked ? 'Show the WhatsApp window' : 'Put it out of the way');
        away.addEventListener('click', async () => { if (s.parked) await show(); else await hide(); paint(); });
        const off = button('Disconnect');
        off.addEventListener('click', async () => {
          const B = billing();
          const yes = B && typeof B.confirmBox === 'function'
            ? await B.confirmBox('Disconnect WhatsApp?', esc('The window closes and bills stop going from your number on this counter. To unlink this computer completely, remove it on the phone too: WhatsApp → Linked devices.'), 'Disconnect')
            : true;
          if (!yes) return;
          await close();
          again();
        });
        acts.append(away, off);
      } else {
        const link = button('Link WhatsApp', 'primary');
        link.addEventListener('click', async () => {
          link.disabled = true;
          try { await connect(); } catch (e) { say(failText(e) || 'Could not open WhatsApp', true); }
          after(900, paint);
        });
        acts.appendChild(link);
      }
      card.appendChild(acts);
    };
    return paint;
  }

  function standardOf(kind) {
    try {
      if (typeof kind.standard === 'function') return text(kind.standard(kind.sample));
      if (typeof kind.standard === 'string') return kind.standard;
    } catch { /* the starter below */ }
    return fill(kind.starter, kind.sample || {});
  }

  function drawMessage(card) {
    let shown = '';
    const paint = () => {
      const list = kinds();
      if (!list.length) { card.remove(); return; }
      const kind = list.find((k) => k.id === shown) || list[0];
      shown = kind.id;
      card.textContent = '';
      card.append(el('div', 'wweb-head', 'The message'), el('p', 'wweb-note',
        'What the customer reads. Write it once — each bill\'s own figures go where the {fields} are. A line whose fields are all empty is left out, like "Baaki" on a bill paid in full. Every WhatsApp button uses these words, except sending from Nurvo\'s number, which WhatsApp allows only in its approved wording.'));
      const kindRow = el('div', 'wweb-kinds');
      for (const k of list) {
        const b = button(text(k.label) || k.id, k.id === shown ? 'primary' : '');
        b.addEventListener('click', () => { shown = k.id; paint(); });
        kindRow.appendChild(b);
      }
      const area = el('textarea', 'wweb-tpl');
      area.rows = 8;
      area.maxLength = TPL_MAX;
      area.spellcheck = false;
      area.value = templateOf(kind.id);
      area.placeholder = text(kind.starter);
      const fieldRow = el('div', 'wweb-fields');
      const bubble = el('div', 'wweb-bubble');
      const preview = () => {
        bubble.textContent = area.value.trim() ? fill(area.value, kind.sample || {}) : standardOf(kind);
      };
      for (const f of Array.isArray(kind.fields) ? kind.fields : []) {
        const tag = '{' + text(f && f.key) + '}';
        const b = button(tag, 'wweb-field');
        b.title = text(f && f.label);
        b.addEventListener('click', () => {
          const from = area.selectionStart == null ? area.value.length : area.selectionStart;
          const to = area.selectionEnd == null ? from : area.selectionEnd;
          area.value = area.value.slice(0, from) + tag + area.value.slice(to);
          area.focus();
          area.selectionStart = area.selectionEnd = from + tag.length;
          preview();
        });
        fieldRow.appendChild(b);
      }
      area.addEventListener('input', preview);
      const acts = el('div', 'wweb-tpl-acts');
      const save = button('Save the message', 'primary');
      const starter = button('Start from the standard words');
      const standard = button('Use the standard message');
      standard.disabled = !templateOf(kind.id).trim();
      save.addEventListener('click', async () => {
        const blank = !area.value.trim();
        const up = await saveTemplate(kind.id, area.value);
        say(blank ? 'The standard message is back in use'
          : up ? 'Message saved — every counter of the shop sends it'
            : 'Message saved on this computer — it goes up when the line is back');
        paint();
      });
      starter.addEventListener('click', () => { area.value = text(kind.starter); preview(); });
      standard.addEventListener('click', async () => {
        await saveTemplate(kind.id, '');
        say('The standard message is back in use');
        paint();
      });
      acts.append(save, starter, standard);
      card.append(kindRow, fieldRow, area, acts,
        el('p', 'wweb-hint', templateOf(kind.id).trim() ? 'Your own message is in use.' : 'The standard message is in use.'),
        el('div', 'wweb-head', 'How it reads'), bubble);
      preview();
    };
    paint();
    const before = JSON.stringify(templates());
    pullTemplates().then(() => {
      if (card.isConnected && JSON.stringify(templates()) !== before) paint();
    }, () => {});
  }

  return {
    CAP, GAP_MS, TPL_MAX,
    on, using, mode, setMode, afterSave, setAfterSave,
    connect, boot, status, show, hide, press, close,
    send, sendBill, words: outcomeWords, toNumber, pretty, readiness, record, counts, b64, testPdf,
    message, fill, templateOf, saveTemplate, pullTemplates, kinds,
    notes, trail, watch, draw,
  };
})();

if (typeof window !== 'undefined') {
  window.SettingsPages = window.SettingsPages || {};
  window.SettingsPages.whatsapp = (pane) => WaWeb.draw(pane, { heading: false });
}
