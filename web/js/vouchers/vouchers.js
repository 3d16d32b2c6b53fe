// Health vouchers: brands whose gift vouchers Hubble Money sells at a
// discount, on their own page and in a strip on the home page. Choosing one
// asks the shop's server for a signed-in address on Hubble and opens it in
// the program's voucher window, else in the shop's browser; the amount, the
// payment and the code are all Hubble's. Hubble signs in as the account's
// login, so only a person holding "settings" may buy.
const Vouchers = (() => {
  const brand = (id, name, off, home, picture) => Object.freeze({ id, name, off, home, picture });
  // The biggest saving first; the ids are Hubble's own.
  const BRANDS = Object.freeze([
    brand('25DEYO6H0K4AN55MIXXRGXL1XZ', 'Auric', 20, false, 'tile-images-sq-wp/52-auric-h25rdl.webp'),
    brand('01HGDE4MT5CVDQ7983ZHX2SEYR', 'Veridicus', 16, false, 'tile-images-sq-wp/561-veridicus-bs9saa.webp'),
    brand('01HCX1A9PF3F76726D5VH812M8', 'Healthians', 15, false, 'tile-images-sq-wp/214-healthians-vmge86.webp'),
    brand('01JHJ4EXWZVNHEBNCE6G8BA8WH', 'Mediwheel', 15, false, 'tile-images-sq-wp/319-mediwheel-5711az.webp'),
    brand('01HKYV7HA7X37K6S0KM0QCJD8S', 'Finusmart', 14, false, 'tile-images-sq-wp/178-finusmart-tkyo5o.webp'),
    brand('01KEKYE0TFK2Y9RVCETHCZJG2S', 'Apollo Diagnostics', 13, false, 'tile-images-sq/Square%20Icon%20Apollo%20Diagnostics.png'),
    brand('01H846XCZRZYTKA39N1BPZ3WDW', 'Apollo', 10, true, 'tile-images-sq/Square%20Icon%20Apollo%2024_7.png'),
    brand('01HYN76DED5Z52MZH16HBSC202', 'NU Ayurveda', 10, false, 'tile-images-sq-wp/358-nu-ayurveda-hwqoko.webp'),
    brand('01HYNABX4VKB0H5K6WJDC3R12R', 'Vitamin Haat', 10, false, 'tile-images-sq-wp/568-vitamin-haat-xp9l1p.webp'),
    brand('01KZKQNT3DYD8WAHR9HQ2FWQFK', "What's Up Wellness", 10, false, 'tile-images-sq/Square%20icon%20Whats%20up%20wellness.png'),
    brand('01H843KZF8M0EJ01TBAN5FCNKG', 'Netmeds', 8, true, 'tile-images-sq-wp/352-netmeds-g08smc.webp'),
    brand('01HGDE4J1TXBYNAPHT2P2WK802', 'myUpchar Medicines', 2, true, 'tile-images-sq-wp/344-myupchar-medicines-kspj1l.webp'),
  ]);
  const HOME = Object.freeze(BRANDS.filter((b) => b.home));

  const LOCKED = 'Vouchers are bought on the owner’s login — ask the owner.';
  const OFFLINE = 'Vouchers need the internet — connect and try again.';

  let opening = false;   // one purchase opened at a time

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const number = (n) => (Number.isInteger(n) ? String(n) : n.toFixed(1));
  const offText = (n) => number(n) + '% OFF';
  const best = (list) => list.reduce((m, b) => Math.max(m, b.off), 0);

  function allowed() {
    if (typeof Perms === 'undefined' || !Perms || typeof Perms.has !== 'function') return true;
    return !!Perms.has('settings');
  }
  const desktop = () => typeof Chrome !== 'undefined' && !!Chrome && typeof Chrome.packaged === 'function' && Chrome.packaged();
  function say(words, bad) {
    if (typeof Billing !== 'undefined' && Billing && typeof Billing.toast === 'function') Billing.toast(words, bad);
    else console.warn(words);
  }

  // Hubble's picture host is a setting of the build; without one no poster
  // is asked for and every brand shows its letter.
  function pictureOf(b) {
    const host = typeof Native !== 'undefined' && Native && typeof Native.voucherPictures === 'string' ? Native.voucherPictures : '';
    if (!host) return '';
    return host.replace(/\/*$/, '/') + 'brand-assets/' + b.picture;
  }
  const letterOf = (name) => (String(name || '').trim().charAt(0) || '?').toUpperCase();

  function poster(b, badge) {
    const src = pictureOf(b);
    const face = src
      ? `<img src="${esc(src)}" alt="" loading="lazy" draggable="false">`
      : `<b class="vc-letter">${esc(letterOf(b.name))}</b>`;
    return `<span class="vc-poster" data-letter="${esc(letterOf(b.name))}">${face}${badge ? `<i class="vc-badge">${offText(b.off)}</i>` : ''}</span>`;
  }

  function card(b) {
    return `<button type="button" class="vc-card" data-brand="${esc(b.id)}" title="${esc(`Buy a ${b.name} voucher — ${number(b.off)}% off`)}">`
      + `${poster(b, true)}<b class="vc-name">${esc(b.name)}</b><span class="vc-buy">Buy voucher</span></button>`;
  }

  function strip() {
    if (!allowed() || !HOME.length) return '';
    return '<div class="vc-strip"><div class="vc-strip-head"><b>Medicine vouchers</b>'
      + `<span>up to ${number(best(HOME))}% off</span>`
      + `<button type="button" class="vc-all" data-go="vouchers">See all ${BRANDS.length} ›</button></div>`
      + '<div class="vc-strip-row">'
      + HOME.map((b) => `<button type="button" class="vc-mini" data-brand="${esc(b.id)}" title="${esc(`Buy a ${b.name} voucher — ${number(b.off)}% off`)}">`
        + `${poster(b, false)}<b class="vc-name">${esc(b.name)}</b><span class="vc-off">${offText(b.off)}</span></button>`).join('')
      + '</div></div>';
  }

  function pageHtml() {
    const may = allowed();
    const step = (head, rest) => `<li><b>${head}</b> — ${rest}</li>`;
    return '<div class="vc-page">'
      + '<header class="vc-head"><h2>Health vouchers</h2>'
      + `<p>Medicines, lab tests and wellness — up to ${number(best(BRANDS))}% off</p>`
      + '<small>Sold by Hubble Money</small></header>'
      + '<div class="vc-steps"><ol>'
      + step('Pick a brand', 'it opens signed in')
      + step('Choose the amount and pay', 'there — UPI, card or netbanking')
      + step('The voucher code', 'shows on the same page')
      + '</ol>'
      + (may ? '<button type="button" class="vc-mine" data-mine>My vouchers</button>' : '')
      + '</div>'
      + (may ? '' : `<p class="vc-locked">${LOCKED}</p>`)
      + `<div class="vc-grid">${BRANDS.map(card).join('')}</div>`
      + '<p class="vc-foot">The saving shown is Hubble’s at the time of listing; the page that opens shows today’s, '
      + 'and that is what you pay. Use the voucher on the brand’s own app, site or store.</p>'
      + '</div>';
  }

  function draw(pane) {
    if (!pane) return;
    pane.innerHTML = pageHtml();
    wire(pane);
  }

  // A poster that fails leaves its letter, so a row never shows a gap.
  function fallBack(img) {
    const holder = img.parentElement;
    const letter = document.createElement('b');
    letter.className = 'vc-letter';
    letter.textContent = (holder && holder.dataset.letter) || '?';
    img.replaceWith(letter);
  }

  function wire(root) {
    if (!root) return;
    root.querySelectorAll('[data-brand]').forEach((el) => el.addEventListener('click', () => { buy(el.dataset.brand, 'brand'); }));
    root.querySelectorAll('[data-mine]').forEach((el) => el.addEventListener('click', () => { buy(null, 'transactions'); }));
    root.querySelectorAll('.vc-poster img').forEach((img) => {
      if (img.complete && !img.naturalWidth) fallBack(img);
      else img.addEventListener('error', () => fallBack(img), { once: true });
    });
  }

  async function buy(id, route = 'brand') {
    const mine = route === 'transactions';
    if (!allowed()) { say(LOCKED, true); return null; }
    const b = mine ? null : BRANDS.find((x) => x.id === id);
    if (!mine && !b) return null;
    if (opening) return null;
    opening = true;
    const inHost = desktop();
    // A tab opened after the server answers would be stopped as a pop-up, so
    // in a browser it is opened now, inside the click.
    let tab = null;
    if (!inHost) { try { tab = window.open('', '_blank'); } catch { tab = null; } }
    try {
      const query = new URLSearchParams({ route: mine ? 'transactions' : 'brand', theme: 'light' });
      if (b) query.set('brandId', b.id);
      const answer = await API.request('/hubble/init?' + query, { method: 'POST', noHold: true, noLock: true });
      const url = answer && typeof answer.sdkUrl === 'string' ? answer.sdkUrl : '';
      if (!url) throw new Error('Hubble did not answer');
      let ownWindow = false;
      if (inHost) {
        try {
          await Native.invoke('open_vouchers', { url });
          ownWindow = true;
        } catch {
          // Not an address the window takes: the shop's browser has it instead.
          if (!(await Chrome.openOut(url))) return null;   // it said why
        }
      } else if (tab) {
        tab.opener = null;
        tab.location.href = url;
      } else {
        window.open(url, '_blank', 'noopener,noreferrer');
      }
      const where = ownWindow ? '' : ' in your browser';
      say(mine ? `Your vouchers opened${where}.` : `${b.name} vouchers opened${where} — pay there, the code comes on that page.`);
      return url;
    } catch (e) {
      if (tab) { try { tab.close(); } catch { /* already gone */ } }
      say(e && e.offline ? OFFLINE : 'Could not open vouchers: ' + ((e && e.message) || String(e)), true);
      return null;
    } finally {
      opening = false;
    }
  }

  return { BRANDS, HOME, allowed, strip, draw, wire, buy };
})();
