// The line drawings every screen uses, as inline SVG markup by name. Each is
// drawn on a 24 by 24 grid in the current text colour, so recolouring the text
// recolours the picture; the two export marks keep their own colours so a
// green sheet and a red document are known without reading the label.
const Icons = (() => {
  const svg = (body, colour) => '<svg class="ico" viewBox="0 0 24 24" width="24" height="24" fill="none"'
    + ` stroke="${colour || 'currentColor'}" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"`
    + ` aria-hidden="true" focusable="false">${body}</svg>`;

  const DRAWINGS = {
    home: '<path d="M3 11l9-7 9 7"/><path d="M5 9.5V20h14V9.5"/><path d="M10 20v-6h4v6"/>',
    bill: '<path d="M6 3l2 1.5L10 3l2 1.5L14 3l2 1.5L18 3v18l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L6 21z"/>'
      + '<path d="M9 9.5h6M9 13.5h6"/>',
    pills: '<rect x="2" y="9" width="12" height="6" rx="3"/><path d="M8 9v6"/>'
      + '<circle cx="18.5" cy="12" r="3.5"/><path d="M16.5 14l4-4"/>',
    plus: '<path d="M12 5v14M5 12h14"/>',
    clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3.5 2"/>',
    lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7.5a4 4 0 0 1 8 0V11"/>',
    eye: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
    eyeOff: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>'
      + '<path d="M3.5 3.5l17 17"/>',
    low: '<path d="M3 3v18h18"/><path d="M7 7l4 8 3.5-4.5L19 14"/>',
    reports: '<path d="M3 3v18h18"/><rect x="7" y="11" width="3.5" height="6.5"/><rect x="14" y="6.5" width="3.5" height="11"/>',
    day: '<rect x="3" y="5" width="18" height="16" rx="2"/><path d="M3 10h18M8 3v4M16 3v4"/>',
    gst: '<path d="M4 7h10M4 12h10M4 17h10"/><circle cx="18.5" cy="7" r="2"/>',
    stock: '<path d="M12 3l9 4.5v9L12 21l-9-4.5v-9z"/><path d="M3 7.5l9 4.5 9-4.5M12 12v9"/>',
    party: '<circle cx="9" cy="8" r="3"/><path d="M3 20v-.5a6 6 0 0 1 12 0v.5"/>'
      + '<circle cx="17" cy="9" r="2.5"/><path d="M16.5 14a5 5 0 0 1 4.5 5v1"/>',
    excel: '<path d="M6 2.5h9l4.5 4.5v14.5H6z"/><path d="M15 2.5V7h4.5"/><path d="M9.5 11l6 7M15.5 11l-6 7"/>',
    pdf: '<path d="M5 2.5h10l4.5 4.5v14.5H5z"/><path d="M15 2.5V7h4.5"/>'
      + '<path d="M7.5 18v-5h1.4a1.3 1.3 0 0 1 0 2.6H7.5"/><path d="M11.3 13v5h.9a2.5 2.5 0 0 0 0-5z"/>'
      + '<path d="M15.6 18v-5h2.2M15.6 15.4h1.8"/>',
    shop: '<path d="M3 9l1.5-5h15L21 9"/><path d="M3 9a3 3 0 0 0 6 0 3 3 0 0 0 6 0 3 3 0 0 0 6 0"/>'
      + '<path d="M5 11.5V21h14v-9.5"/><path d="M10 21v-5h4v5"/>',
    download: '<path d="M12 3v12M7 10l5 5 5-5M4 20h16"/>',
    design: '<rect x="4" y="3" width="16" height="18" rx="1"/><path d="M4 8h16M8 12h8M8 15h8M8 18h5"/>',
    upload: '<path d="M12 15V3M7 8l5-5 5 5"/><path d="M4 14v6h16v-6"/>',
    trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14M10 11v6M14 11v6"/>',
    tag: '<path d="M3 12V3h9l9 9-9 9z"/><circle cx="7.5" cy="7.5" r="1.5"/>',
    gear: '<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="6.5"/>'
      + '<path d="M12 2v3.5M12 18.5V22M2 12h3.5M18.5 12H22M4.9 4.9l2.5 2.5M16.6 16.6l2.5 2.5'
      + 'M4.9 19.1l2.5-2.5M16.6 7.4l2.5-2.5"/>',
    chevron: '<path d="M9 6l6 6-6 6"/>',
    back: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
    print: '<path d="M6 9V3h12v6"/><rect x="3" y="9" width="18" height="8" rx="1"/><path d="M6 14h12v7H6z"/>',
    share: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/>'
      + '<path d="M8.2 10.9l7.6-3.8M8.2 13.1l7.6 3.8"/>',
    globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>',
    out: '<path d="M14 4H5v16h9"/><path d="M10 12h11M17 8l4 4-4 4"/>',
    cash: '<rect x="2" y="6" width="20" height="12" rx="1"/><circle cx="12" cy="12" r="2.5"/><path d="M6 9v6M18 9v6"/>',
    upi: '<path d="M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4"/><path d="M4 12h16"/>',
    card: '<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M2 10h20M6 15h4"/>',
    credit: '<path d="M5 5a2 2 0 0 1 2-2h12v16H7a2 2 0 0 0-2 2z"/><path d="M5 21a2 2 0 0 1 2-2h12v2H7M9 7h6M9 11h6"/>',
    split: '<rect x="2" y="7" width="9" height="10" rx="1"/><rect x="13" y="7" width="9" height="10" rx="1"/>'
      + '<circle cx="6.5" cy="12" r="1.5"/><circle cx="17.5" cy="12" r="1.5"/>',
    save: '<path d="M4 3h13l4 4v14H4z"/><path d="M8 3v5h8V3M7 21v-7h10v7"/>',
    clear: '<path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 4v5h-5"/>',
  };
  const OWN_COLOUR = { excel: '#1d7044', pdf: '#b3261e' };

  const icons = {};
  for (const [name, body] of Object.entries(DRAWINGS)) icons[name] = svg(body, OWN_COLOUR[name]);
  return Object.freeze(icons);
})();
