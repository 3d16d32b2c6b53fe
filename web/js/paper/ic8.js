// The studio's nine icons, kept as data so nothing is fetched: each a 48 × 48
// single-colour picture used as a mask, so the icon takes its button's colour.
const Ic8 = (() => {
  const svg = (body) => 'data:image/svg+xml;base64,' + btoa('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">' + body + '</svg>');
  const line = (d) => `<path d="${d}" fill="none" stroke="#000" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>`;
  const PICS = {
    back: svg(line('M30 10 16 24l14 14')),
    print: svg(line('M14 18V6h20v12M14 34H8V18h32v16h-6M14 28h20v14H14z')),
    newbill: svg(line('M12 4h16l10 10v30H12zM28 4v10h10M25 22v14M18 29h14')),
    whatsapp: svg(line('M8 40l3-9a16 16 0 1 1 6 6zM18 17c0 8 5 13 13 13l3-3-5-3-2 2c-3-1-5-3-6-6l2-2-3-5z')),
    share: svg(line('M34 16a5 5 0 1 0 0-.1M14 29a5 5 0 1 0 0-.1M34 40a5 5 0 1 0 0-.1M18 26l12-7M18 31l12 7')),
    pdf: svg(line('M12 4h16l10 10v30H12zM28 4v10h10M17 34h14M17 26h14')),
    copy: svg(line('M16 16h24v26H16zM8 32V6h24')),
    check: svg(line('M9 25l10 10 20-22')),
    page: svg(line('M12 4h24v40H12z')),
  };
  const has = (name) => Object.prototype.hasOwnProperty.call(PICS, name);
  function ico(name, cls = '') {
    if (!has(name)) return '';
    const url = PICS[name];
    return `<span class="ic8${cls ? ' ' + cls : ''}" aria-hidden="true" style="display:inline-block;width:16px;height:16px;` +
      `background:currentColor;-webkit-mask:url(${url}) center/contain no-repeat;mask:url(${url}) center/contain no-repeat"></span>`;
  }
  return { ico, has, PICS };
})();
