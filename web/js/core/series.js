// The shop's bill series: the main one every bill has always used, and series
// of its own (a wholesale series, a cash memo), each with its own prefix and
// counter on the server. Kept on this computer so a bill made with no line
// still takes the next number of its series.
const Series = (() => {
  const KEY = 'ph_series';
  const LAST = 'ph_series_last';

  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k) || ''; } catch { return ''; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); return true; } catch { return false; } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
  };
  const billing = () => (typeof Billing !== 'undefined' ? Billing : null);

  // A number as it prints: the prefix and the number padded with zeros.
  function shape(prefix, pad, n) {
    return text(prefix) + String(Math.max(1, Math.floor(num(n)))).padStart(Math.max(0, Math.floor(num(pad))), '0');
  }

  function kept() {
    try { const v = JSON.parse(store.get(KEY)); return Array.isArray(v) ? v : null; } catch { return null; }
  }
  let list = kept();
  let reading = null;

  function load(force) {
    if (list && !force) return Promise.resolve(list);
    if (reading) return reading;
    reading = (async () => {
      try {
        const answer = await API.request('/invoices/series');
        const got = answer && Array.isArray(answer.series) ? answer.series : [];
        // Counters stepped here offline and not yet on the server stay ahead.
        const before = kept() || [];
        list = got.map((s) => {
          const was = before.find((b) => text(b.id) === text(s.id) && text(b.prefix) === text(s.prefix) && num(b.pad) === num(s.pad));
          if (was && num(was.next) > num(s.next)) return Object.assign({}, s, { next: num(was.next), preview: shape(s.prefix, s.pad, was.next) });
          return s;
        });
        store.set(KEY, JSON.stringify(list));
      } catch {
        list = kept() || [];
      }
      return list;
    })().finally(() => { reading = null; });
    return reading;
  }

  const all = () => list || [];
  const extra = () => all().filter((s) => !s.main && s.active !== false);
  const byId = (id) => all().find((s) => text(s.id) === text(id)) || null;
  const mainOf = () => all().find((s) => s.main) || null;
  function nameOf(id) {
    if (!trim(id)) return 'Main';
    const s = byId(id);
    return s && !s.main ? text(s.name) : 'Main';
  }

  function choose(id) {
    if (!trim(id)) store.del(LAST);
    else store.set(LAST, text(id));
  }
  function lastChosen() {
    const id = store.get(LAST);
    return id && extra().some((s) => text(s.id) === id) ? id : '';
  }

  function nextOffline(id) {
    const s = trim(id) ? byId(id) : null;
    if (!s || s.main) return '';
    const n = Math.max(1, Math.floor(num(s.next) || 1));
    const pad = Math.max(0, Math.floor(num(s.pad)));
    s.next = n + 1;
    s.preview = shape(s.prefix, pad, n + 1);
    store.set(KEY, JSON.stringify(all()));
    return shape(s.prefix, pad, n);
  }

  // The counter a number was taken from: the digits after the series' prefix; 0 when it is not in that shape.
  function seqOf(prefix, number) {
    const p = text(prefix), n = text(number);
    if (n.length <= p.length || n.slice(0, p.length) !== p || !/^\d+$/.test(n.slice(p.length))) return 0;
    return Number(n.slice(p.length));
  }

  // A bill filed on the server: the kept counter moves past its number, so the
  // next bill made here with no line does not take that number again.
  function keepFiled(id, number) {
    const s = trim(id) ? byId(id) : null;
    const n = s && !s.main ? seqOf(s.prefix, number) : 0;
    if (!(n > 0) || n < num(s.next)) return;
    s.next = n + 1;
    s.preview = shape(s.prefix, s.pad, n + 1);
    store.set(KEY, JSON.stringify(all()));
  }

  function picker(current) {
    const own = extra();
    if (!own.length) return '';
    const main = mainOf();
    const opts = [`<option value=""${trim(current) ? '' : ' selected'}>Main — ${esc(main ? main.prefix : '')}</option>`]
      .concat(own.map((s) => `<option value="${esc(s.id)}"${text(s.id) === text(current) ? ' selected' : ''}>${esc(s.name)} — ${esc(s.prefix)}</option>`));
    return `<label class="series-pick">Series <select data-series title="Which bill series this bill is numbered in">${opts.join('')}</select></label>`;
  }

  // ---- The settings card "More bill series".
  const ownerWords = (e) => {
    const words = text(e && e.message);
    return /permission|owner/i.test(words) ? 'Only the owner can change the bill series.' : (words || 'Could not save it');
  };

  function form(element, s) {
    const B = billing();
    if (!B) return;
    const editing = !!s;
    const html = `<h3>${editing ? 'Alter ' + esc(s.name) : 'A new bill series'}</h3>
      <p class="sub">Its own prefix and its own counter. The main series stays the default; this one is chosen on the bill.</p>
      <label class="field">Name<input data-k="name" maxlength="40" placeholder="Wholesale, Cash memo, Counter 2…" value="${esc(editing ? s.name : '')}"></label>
      <label class="field">Prefix<input data-k="prefix" maxlength="20" placeholder="WS/, CM-, 26-27/B …" value="${esc(editing ? s.prefix : '')}"></label>
      <label class="field">Digits<input data-k="pad" type="number" min="0" value="${editing ? num(s.pad) : 4}"></label>
      <label class="field">Next number<input data-k="next" type="number" min="1" value="${editing ? Math.max(1, num(s.next)) : 1}"></label>
      <div class="modal-error" data-k="err" hidden></div>
      <div class="modal-actions"><button type="button" class="primary" data-k="go">Save</button></div>`;
    B.modal(html, (back, close) => {
      const q = (k) => back.querySelector(`[data-k="${k}"]`);
      const err = q('err');
      const say = (w) => { err.textContent = w; err.hidden = !w; };
      q('go').addEventListener('click', async () => {
        const body = { name: q('name').value.trim(), prefix: q('prefix').value.trim(),
          pad: Math.max(0, num(q('pad').value)), next: Math.max(1, num(q('next').value) || 1) };
        if (!body.prefix) { say('A series needs a prefix — it is what tells its bills apart.'); q('prefix').focus(); return; }
        try {
          await API.request(editing ? '/invoices/series/' + encodeURIComponent(s.id) : '/invoices/series',
            { method: editing ? 'PUT' : 'POST', body });
        } catch (e) { say(ownerWords(e)); return; }
        await load(true);
        close();
        page(element);
      });
    });
  }

  async function retire(element, s) {
    const B = billing();
    if (!B) return;
    if (!(await B.confirmBox(`Retire ${esc(s.name)}?`, 'No new bill takes it. The bills already numbered in it stay as they are.'))) return;
    try {
      await API.request('/invoices/series/' + encodeURIComponent(s.id), { method: 'DELETE' });
      B.toast(`${s.name} retired`);
    } catch (e) {
      B.toast(ownerWords(e), true);
    }
    await load(true);
    page(element);
  }

  async function page(element) {
    if (!element) return;
    element.innerHTML = '<p class="sub">Reading the series…</p>';
    await load(true);
    const own = extra();
    element.innerHTML = `<p class="sub">Wholesale bills as WS/0001, a cash memo as CM-0001 — each its own counter. The main series stays the default; with none added, nothing on the counter changes.</p>`
      + (own.length ? `<div class="tablewrap"><table class="grid"><thead><tr><th>Series</th><th>Prefix</th><th>Next bill</th><th></th></tr></thead><tbody>${
        own.map((s, i) => `<tr><td>${esc(s.name)}</td><td>${esc(s.prefix)}</td><td>${esc(s.preview || shape(s.prefix, s.pad, s.next))}</td>`
          + `<td><button type="button" class="ghost" data-alter="${i}">Alter</button> <button type="button" class="ghost" data-retire="${i}">Retire</button></td></tr>`).join('')
      }</tbody></table></div>` : '')
      + '<button type="button" class="ghost" data-add>Add a series</button>';
    element.querySelector('[data-add]').addEventListener('click', () => form(element, null));
    for (const b of element.querySelectorAll('[data-alter]')) b.addEventListener('click', () => form(element, own[num(b.dataset.alter)]));
    for (const b of element.querySelectorAll('[data-retire]')) b.addEventListener('click', () => retire(element, own[num(b.dataset.retire)]));
  }

  // Another shop signed in: nothing of this one's series stays in memory.
  function forget() { list = kept(); }

  return { load, all, extra, byId, nameOf, choose, lastChosen, nextOffline, keepFiled, seqOf, picker, page, shape, forget };
})();
