// A medicine's picture: a thumbnail beside its row, a same-size placeholder
// when there is none, and the picture large over everything on a click.
const MedImg = (() => {
  const text = (v) => (v == null ? '' : String(v)).trim();
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  // Only a picture fetched over https, or one this program drew itself, is shown:
  // a plain-http address would be fetched in the clear from inside the counter.
  const usable = (v) => /^https:\/\/[^\s"'<>]+$/i.test(v) || /^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=]+$/i.test(v);

  function on() {
    try { return typeof Settings === 'undefined' ? false : Settings.get('medImages') !== false; } catch { return false; }
  }
  function of(m) {
    const x = m && typeof m === 'object' ? m : {};
    const extra = x.extra && typeof x.extra === 'object' ? x.extra : {};
    for (const v of [extra.img, x.img]) { const t = text(v); if (t && usable(t)) return t; }
    return '';
  }
  const has = (m) => on() && !!of(m);
  function initials(name) {
    const words = text(name).split(/\s+/).filter(Boolean);
    return words.slice(0, 2).map((w) => w[0]).join('').toUpperCase();
  }
  function thumb(m, size) {
    if (!on()) return '';
    const px = Number(size) > 0 ? Number(size) : 34;
    const name = text(m && (m.name || m.productName));
    const src = of(m);
    const box = `width:${px}px;height:${px}px`;
    if (!src) {
      return `<span class="mi-thumb mi-none" style="${box};font-size:${Math.max(9, Math.round(px / 2.6))}px" title="No picture for this one">${esc(initials(name))}</span>`;
    }
    return `<img class="mi-thumb" style="${box}" loading="lazy" decoding="async" src="${esc(src)}" data-mi-src="${esc(src)}"`
      + ` data-mi-name="${esc(name)}" alt="" title="${esc(name)} — click to see it bigger">`;
  }

  let openOne = null;
  function close() {
    if (!openOne) return;
    openOne.back.remove();
    document.removeEventListener('keydown', openOne.onEsc, true);
    openOne = null;
  }
  function big(src, name) {
    close();
    if (!usable(text(src))) return;
    const back = document.createElement('div');
    back.className = 'mi-big';
    const img = document.createElement('img');
    img.src = text(src);
    img.alt = '';
    back.appendChild(img);
    if (text(name)) {
      const cap = document.createElement('div');
      cap.className = 'mi-cap';
      cap.textContent = text(name);
      back.appendChild(cap);
    }
    const onEsc = (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); close(); } };
    back.addEventListener('click', () => close());
    document.addEventListener('keydown', onEsc, true);
    document.body.appendChild(back);
    openOne = { back, onEsc };
  }

  // One listener per container, on the way down, so the row under the picture never hears the click.
  const wired = new WeakSet();
  function wire(el) {
    if (!el || wired.has(el)) return;
    wired.add(el);
    el.addEventListener('click', (e) => {
      const t = e.target && e.target.closest ? e.target.closest('img.mi-thumb') : null;
      if (!t || !el.contains(t)) return;
      e.preventDefault();
      e.stopPropagation();
      big(t.getAttribute('data-mi-src'), t.getAttribute('data-mi-name'));
    }, true);
  }

  return { on, of, has, thumb, initials, big, close, wire };
})();
