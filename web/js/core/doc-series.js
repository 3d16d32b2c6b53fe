// Numbering of the shop's other papers (estimates, credit and debit notes,
// receipts, payment vouchers): each a main series carried on from the number
// it has reached, and series of its own chosen on the paper.
const DocSeries = (() => {
  const KEY = 'ph_docnum';
  const LAST = 'ph_docnum_last_';
  const DOCS = ['estimate', 'creditNote', 'debitNote', 'receipt', 'payment'];
  const WORD = {
    estimate: 'Estimate / Quotation', creditNote: 'Credit note (sale return)', debitNote: 'Debit note (return to supplier)',
    receipt: 'Receipt (money in)', payment: 'Payment (money out)',
  };
  const DEFAULT = { estimate: 'QT-', creditNote: 'CN-', debitNote: 'DN-', receipt: 'RCT-', payment: 'PAY-' };

  const text = (v) => (v == null ? '' : String(v));
  const trim = (v) => text(v).trim();
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k) || ''; } catch { return ''; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* ignored */ } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
  };
  const billing = () => (typeof Billing !== 'undefined' ? Billing : null);
  const shortName = (paper) => text(WORD[paper]).split(' (')[0];
  // A number is shaped one way for every paper: the bill series' rule.
  const shape = (prefix, pad, n) => Series.shape(prefix, pad, n);

  function kept() {
    try { const v = JSON.parse(store.get(KEY)); return Array.isArray(v) ? v : null; } catch { return null; }
  }
  let docs = kept();
  let reading = null;

  function load(force) {
    if (docs && !force) return Promise.resolve(docs);
    if (reading) return reading;
    reading = (async () => {
      try {
        const answer = await API.request('/numbering');
        docs = answer && Array.isArray(answer.docs) ? answer.docs : [];
        store.set(KEY, JSON.stringify(docs));
      } catch {
        docs = kept() || [];
      }
      return docs;
    })().finally(() => { reading = null; });
    return reading;
  }

  const all = (paper) => { const d = (docs || []).find((x) => x && x.doc === paper); return d && Array.isArray(d.series) ? d.series : []; };
  const main = (paper) => all(paper).find((s) => s.main) || null;
  const extra = (paper) => all(paper).filter((s) => !s.main && s.active !== false);
  const byId = (paper, id) => all(paper).find((s) => text(s.id) === text(id)) || null;
  function nameOf(paper, id) {
    if (!trim(id) || id === 'main') return 'Main';
    const s = byId(paper, id);
    return s && !s.main ? text(s.name) : 'Main';
  }
  function choose(paper, id) {
    if (!trim(id) || id === 'main') store.del(LAST + paper);
    else store.set(LAST + paper, text(id));
  }
  function lastChosen(paper) {
    const id = store.get(LAST + paper);
    return id && extra(paper).some((s) => text(s.id) === id) ? id : '';
  }

  function picker(paper, current, options = {}) {
    const own = extra(paper);
    if (!own.length) return '';
    const cur = current === undefined ? lastChosen(paper) : text(current);
    const m = main(paper);
    const opts = [`<option value=""${trim(cur) && cur !== 'main' ? '' : ' selected'}>Main — ${esc(m ? m.prefix : DEFAULT[paper])}</option>`]
      .concat(own.map((s) => `<option value="${esc(s.id)}"${text(s.id) === cur ? ' selected' : ''}>${esc(s.name)} — ${esc(s.prefix)}</option>`));
    const select = `<select data-docseries="${esc(paper)}" title="Which series this ${esc(shortName(paper).toLowerCase())} is numbered in">${opts.join('')}</select>`;
    return options.field ? `<label class="field">Series${select}</label>` : `<span class="series-pick">${select}</span>`;
  }
  function valueIn(form, paper) {
    const el = form && form.querySelector ? form.querySelector(`[data-docseries="${paper}"]`) : null;
    return el ? el.value : lastChosen(paper);
  }
  function wire(form) {
    if (!form || !form.querySelectorAll) return;
    for (const el of form.querySelectorAll('[data-docseries]')) {
      el.addEventListener('change', () => choose(el.getAttribute('data-docseries'), el.value));
    }
  }

  // ---- The settings card "Estimates, notes & receipts".
  const ownerWords = (e, fallback) => {
    const words = text(e && e.message);
    return /permission|owner/i.test(words) ? 'Only the owner can change the numbering.' : (words || fallback);
  };

  function form(element, paper, s) {
    const B = billing();
    if (!B) return;
    const editing = !!s;
    const papers = DOCS.map((d) => `<option value="${d}"${d === paper ? ' selected' : ''}>${esc(WORD[d])}</option>`).join('');
    const html = `<h3>${editing ? 'Alter ' + esc(s.name) : 'A new series'}</h3>
      <p class="sub">Its own prefix and its own counter. The main series stays the default; this one is chosen on the paper.</p>
      <label class="field">Paper<select data-k="paper"${editing ? ' disabled' : ''}>${papers}</select></label>
      <label class="field">Name<input data-k="name" maxlength="40" placeholder="Proforma, Counter 2, Bank…" value="${esc(editing ? s.name : '')}"></label>
      <label class="field">Prefix<input data-k="prefix" maxlength="20" placeholder="PI-, EST/B-, BR-…" value="${esc(editing ? s.prefix : '')}"></label>
      <label class="field">Digits<input data-k="pad" type="number" min="0" max="10" value="${editing ? num(s.pad) : 4}"></label>
      <label class="field">Next number<input data-k="next" type="number" min="1" value="${editing ? Math.max(1, num(s.next)) : 1}"></label>
      <div class="modal-error" data-k="err" hidden></div>
      <div class="modal-actions"><button type="button" class="primary" data-k="go">Save</button></div>`;
    B.modal(html, (back, close) => {
      const q = (k) => back.querySelector(`[data-k="${k}"]`);
      const err = q('err');
      const say = (w) => { err.textContent = w; err.hidden = !w; };
      const go = async () => {
        const on = editing ? paper : q('paper').value;
        const body = { name: q('name').value.trim(), prefix: q('prefix').value.trim(),
          pad: Math.min(10, Math.max(0, num(q('pad').value))), next: Math.max(1, num(q('next').value) || 1) };
        if (!body.prefix) { say('A series needs a prefix — it is what tells its papers apart.'); q('prefix').focus(); return; }
        try {
          await API.request(`/numbering/${on}/series` + (editing ? '/' + encodeURIComponent(s.id) : ''), { method: editing ? 'PUT' : 'POST', body });
        } catch (e) { say(ownerWords(e, 'Could not save it')); return; }
        await load(true);
        close();
        page(element);
      };
      q('go').addEventListener('click', go);
      for (const box of back.querySelectorAll('input')) {
        box.setAttribute('data-own-enter', '');
        box.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); go(); } });
      }
    });
  }

  async function retire(element, paper, s) {
    const B = billing();
    if (!B) return;
    if (!(await B.confirmBox(`Retire ${esc(s.name)}?`, 'No new paper takes it. The papers already numbered in it stay as they are.'))) return;
    try {
      await API.request(`/numbering/${paper}/series/${encodeURIComponent(s.id)}`, { method: 'DELETE' });
      B.toast(`${s.name} retired`);
    } catch (e) {
      B.toast(ownerWords(e, 'Could not retire it'), true);
    }
    await load(true);
    page(element);
  }

  function mainCard(paper) {
    const m = main(paper) || { prefix: DEFAULT[paper], pad: 4, next: 1 };
    return `<div class="card" data-paper="${paper}"><b>${esc(WORD[paper])}</b>
      <span class="sub" data-next>${esc(m.preview || shape(m.prefix, m.pad, m.next))}</span>
      <label class="field">Prefix<input data-f="prefix" maxlength="20" value="${esc(m.prefix)}"></label>
      <label class="field">Digits<input data-f="pad" type="number" min="0" max="10" value="${num(m.pad)}"></label>
      <label class="field">Next no.<input data-f="next" type="number" min="1" value="${Math.max(1, num(m.next))}"></label>
      <button type="button" class="ghost" data-save>Save</button></div>`;
  }

  async function page(element) {
    if (!element) return;
    element.innerHTML = '<p class="sub">Reading the numbering…</p>';
    await load(true);
    if (!DOCS.some((d) => all(d).length)) {
      element.innerHTML = '<p class="sub">The numbering could not be read — it needs the internet. Try again in a moment.</p>';
      return;
    }
    const own = DOCS.flatMap((d) => extra(d).map((s) => ({ d, s })));
    element.innerHTML = '<p class="sub">Each paper carries on from the number it has reached. Give it a prefix of its own or move its next number; add a series when one paper needs two counters.</p>'
      + DOCS.map(mainCard).join('')
      + (own.length ? '<p class="sub">More series, chosen on the paper:</p>' + own.map(({ d, s }, i) => `<div class="card"><b>${esc(s.name)}</b>
          <span class="sub">${esc(s.preview || shape(s.prefix, s.pad, s.next))}</span>
          <span class="sub">${esc(shortName(d))} · prefix ${esc(s.prefix)}</span>
          <button type="button" class="ghost" data-alter="${i}">Alter</button> <button type="button" class="ghost" data-retire="${i}">Retire</button></div>`).join('') : '')
      + '<button type="button" class="ghost" data-add>Add a series</button>';
    for (const card of element.querySelectorAll('[data-paper]')) {
      const paper = card.getAttribute('data-paper');
      const f = (k) => card.querySelector(`[data-f="${k}"]`);
      const next = card.querySelector('[data-next]');
      const follow = () => { next.textContent = shape(f('prefix').value.trim(), Math.min(10, Math.max(0, num(f('pad').value))), Math.max(1, num(f('next').value) || 1)); };
      for (const k of ['prefix', 'pad', 'next']) f(k).addEventListener('input', follow);
      card.querySelector('[data-save]').addEventListener('click', async () => {
        const B = billing();
        try {
          const answer = await API.request('/numbering/' + paper, { method: 'PUT', body: {
            prefix: f('prefix').value.trim(), pad: Math.min(10, Math.max(0, num(f('pad').value))), next: Math.max(1, num(f('next').value) || 1) } });
          await load(true);
          const s = (answer && answer.series) || main(paper) || {};
          if (B) B.toast(`${shortName(paper)}: next is ${s.preview || shape(s.prefix, s.pad, s.next)}`);
        } catch (e) {
          if (B) B.toast(ownerWords(e, 'Could not save it'), true);
        }
      });
    }
    element.querySelector('[data-add]').addEventListener('click', () => form(element, DOCS[0], null));
    for (const b of element.querySelectorAll('[data-alter]')) b.addEventListener('click', () => { const o = own[num(b.dataset.alter)]; form(element, o.d, o.s); });
    for (const b of element.querySelectorAll('[data-retire]')) b.addEventListener('click', () => { const o = own[num(b.dataset.retire)]; retire(element, o.d, o.s); });
  }

  function forget() { docs = kept(); }

  return { DOCS, WORD, DEFAULT, load, all, main, extra, byId, nameOf, choose, lastChosen, picker, valueIn, wire, page, forget };
})();
