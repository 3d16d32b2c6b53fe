// What a medicine is for, read out to a customer: asked of the server on a
// click (the reading matter is not kept on the computer) and kept per key
// for the life of the page. A failure is never kept, so the next click asks again.
const MedInfo = (() => {
  const text = (v) => (v == null ? '' : String(v)).trim();
  const cache = new Map();
  const key = (s) => String(s == null ? '' : s).toLowerCase().replace(/[^a-z0-9]+/g, ' ').trim();
  const TOPICS = [['alcohol', 'Alcohol'], ['pregnancy', 'Pregnancy'], ['breastfeeding', 'Breastfeeding'],
    ['driving', 'Driving'], ['kidney', 'Kidney'], ['liver', 'Liver']];

  async function fetchFor(k) {
    if (cache.has(k)) return cache.get(k);
    let got;
    try {
      got = await API.request('/medicine-master/details?k=' + encodeURIComponent(k));
    } catch (e) {
      return { offline: true, reason: text(e && e.message) || 'Could not reach the server' };
    }
    const details = got && got.found && got.details && typeof got.details === 'object' ? got.details : null;
    cache.set(k, details);
    return details;
  }

  const button = (id) => `<span class="mi-details" role="button" tabindex="-1" data-mi-info="${String(id == null ? '' : id).replace(/[&<>"']/g, '')}" title="What this medicine is for">Details</span>`;

  // Every piece is made as an element and filled as text: names and the server's words are not markup.
  function el(tag, cls, words) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (words != null) e.textContent = String(words);
    return e;
  }

  let openOne = null;
  function close() {
    if (!openOne) return;
    openOne.back.remove();
    document.removeEventListener('keydown', openOne.onEsc, true);
    openOne = null;
  }

  function block(title, list) {
    const b = el('section', 'mi-block');
    b.appendChild(el('h4', '', title));
    for (const item of list) b.appendChild(el('div', '', item));
    return b;
  }
  const items = (v) => text(v).split(';').map((x) => x.trim()).filter(Boolean);
  function markOf(advice) {
    const t = text(advice).toUpperCase();
    if (t.startsWith('UNSAFE')) return 'bad';
    if (t.startsWith('SAFE')) return 'good';
    if (t.startsWith('CAUTION')) return 'warn';
    return '';
  }

  function fillBody(body, m, d) {
    body.textContent = '';
    if (d && d.offline) {
      body.appendChild(el('p', '', 'Could not reach the server, so there is nothing to show here. Everything else in the app works without the line — this page is the one thing that does not.'));
      body.appendChild(el('small', '', d.reason));
      return;
    }
    if (!d) {
      body.appendChild(el('p', '', 'Nothing is written about this one in the national list.'));
      body.appendChild(el('p', 'mi-small', `The list is matched on the name. A medicine typed the way your shop writes it — "${text(m.name).slice(0, 30)}" — often will not match; picking it from the national list when you add it makes this page work.`));
      return;
    }
    let any = false;
    if (items(d.uses).length) { body.appendChild(block('What it is used for', items(d.uses))); any = true; }
    if (items(d.side).length) { body.appendChild(block('Common side effects', items(d.side))); any = true; }
    const safe = d.safe && typeof d.safe === 'object' ? d.safe : {};
    const told = TOPICS.filter(([k]) => text(safe[k]));
    if (told.length) {
      const b = el('section', 'mi-block');
      b.appendChild(el('h4', '', 'What to tell the customer'));
      for (const [k, word] of told) {
        const row = el('div', 'mi-safe ' + markOf(safe[k]));
        row.appendChild(el('b', '', word));
        row.appendChild(el('span', '', ' ' + text(safe[k])));
        b.appendChild(row);
      }
      body.appendChild(b);
      any = true;
    }
    const foot = el('div', 'mi-foot');
    const bits = [];
    if (text(d.cls)) bits.push(el('span', '', 'Class ' + text(d.cls)));
    if (text(d.store)) bits.push(el('span', '', 'Storage ' + text(d.store)));
    if (d.habit === true) bits.push(el('span', 'bad', 'Habit forming'));
    bits.forEach((b, i) => { if (i) foot.appendChild(document.createTextNode(' · ')); foot.appendChild(b); });
    if (bits.length) { body.appendChild(foot); any = true; }
    body.appendChild(el('p', 'mi-small', any ? "From the national medicine list. Not medical advice — the doctor's instruction on the prescription comes first."
      : 'The national list has this medicine but nothing written about it.'));
  }

  function open(medicine) {
    close();
    const m = medicine && typeof medicine === 'object' ? medicine : {};
    const extra = m.extra && typeof m.extra === 'object' ? m.extra : {};
    const back = el('div', 'mi-back');
    const card = el('div', 'mi-card');
    const x = el('button', 'mi-close', '×');
    x.type = 'button';
    x.setAttribute('aria-label', 'Close');
    card.appendChild(x);
    const head = el('div', 'mi-head');
    const pic = typeof MedImg !== 'undefined' ? MedImg.of(m) : '';
    if (pic) { const img = el('img', 'mi-pic'); img.src = pic; img.alt = ''; head.appendChild(img); }
    else head.appendChild(el('span', 'mi-thumb mi-none', typeof MedImg !== 'undefined' ? MedImg.initials(m.name) : ''));
    const who = el('div');
    who.appendChild(el('h3', '', text(m.name)));
    const salt = text(extra.salt) || text(m.salt);
    if (salt) who.appendChild(el('div', 'mi-salt', salt));
    const maker = text(m.brand) || text(extra.maker) || text(m.mfr);
    if (maker) who.appendChild(el('div', 'mi-maker', maker));
    head.appendChild(who);
    card.appendChild(head);
    const body = el('div', 'mi-body', 'Reading…');
    card.appendChild(body);
    back.appendChild(card);
    const onEsc = (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } };
    back.addEventListener('click', (e) => { if (e.target === back) close(); });
    x.addEventListener('click', () => close());
    document.addEventListener('keydown', onEsc, true);
    document.body.appendChild(back);
    const mine = { back, onEsc };
    openOne = mine;
    const k = text(extra.mkey) || key(m.name);
    return fetchFor(k).then((d) => { if (openOne === mine) fillBody(body, m, d); });
  }

  const wired = new WeakSet();
  function wire(container, find) {
    if (!container || wired.has(container)) return;
    wired.add(container);
    container.addEventListener('click', (e) => {
      const t = e.target && e.target.closest ? e.target.closest('[data-mi-info]') : null;
      if (!t || !container.contains(t)) return;
      e.preventDefault();
      e.stopPropagation();
      const m = typeof find === 'function' ? find(t.getAttribute('data-mi-info')) : null;
      if (m) open(m);
    }, true);
  }

  return { open, close, button, wire, fetchFor, key };
})();
