// A distributor's bill read onto the purchase voucher: a photo or PDF read on
// this computer and its table sent to the service's bill reader, or his
// spreadsheet read here by its columns. Every route ends in `resolveItems`,
// which ties each row to a medicine on the shelf, asking whenever it is not
// certain: a duplicate medicine can be merged later, a batch filed on the
// wrong medicine is sold wrongly.
const Scan = (() => {
  const ALIAS_KEY = 'nv_scan_aliases_v1';
  const MIB = 1048576;
  const FAIL_REACH = 'Could not reach Nurvo AI — try again';

  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const text = (v) => (v === null || v === undefined ? '' : String(v)).trim();
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const idOf = (r) => (r && (r._id != null ? r._id : r.id) != null ? String(r._id != null ? r._id : r.id) : '');
  const extraOf = (p) => (p && isObj(p.extra) ? p.extra : {});
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

  // ======================================================================
  // Names
  // ======================================================================

  const FORMS = Object.freeze({
    SYRUP: 'SYP', SUSPENSION: 'SUSP', TABLETS: 'TAB', TABLET: 'TAB', TABS: 'TAB',
    CAPSULES: 'CAP', CAPSULE: 'CAP', CAPS: 'CAP', INJECTION: 'INJ', OINTMENT: 'OINT',
    SOLUTION: 'SOLN', POWDER: 'PWD', DROPS: 'DROP', SACHETS: 'SACHET', CREAM: 'CRM',
  });
  const FORM_TOKENS = Object.freeze(['TAB', 'CAP', 'SYP', 'SUSP', 'INJ', 'OINT', 'SOLN', 'PWD', 'DROP', 'SACHET', 'CRM']);
  const isForm = (w) => FORM_TOKENS.includes(w);

  const words = (name) => text(name).toUpperCase().split(/[^A-Z0-9]+/).filter(Boolean).map((w) => FORMS[w] || w);
  const canon = (name) => words(name).join('');
  const bare = (name) => words(name).filter((w) => !isForm(w)).join('');
  const formKey = (name) => [...new Set(words(name).filter(isForm))].sort().join(',');

  // A shelf's names worked out once per list, not once per read row.
  const namesMemo = new WeakMap();
  function namesOf(meds) {
    let m = namesMemo.get(meds);
    if (m && m.size === meds.length) return m;
    m = { size: meds.length, rows: meds.map((p) => {
      const w = words(p && p.name);
      const plain = w.filter((x) => !isForm(x));
      return { p, canon: w.join(''), bare: plain.join(''), form: [...new Set(w.filter(isForm))].sort().join(','), first: plain[0] || '' };
    }) };
    // Canonical name to its one medicine, or null when two or more share it.
    m.byCanon = new Map();
    for (const r of m.rows) if (r.canon) m.byCanon.set(r.canon, m.byCanon.has(r.canon) ? null : r.p);
    namesMemo.set(meds, m);
    return m;
  }
  const listOf = (meds) => (Array.isArray(meds) ? meds : []);

  // Only an exact canonical name is taken without asking, and only when one medicine has it.
  function match(meds, name) {
    const c = canon(name);
    return c ? namesOf(listOf(meds)).byCanon.get(c) || null : null;
  }

  function near(meds, name, limit = 5) {
    const b = bare(name);
    if (b.length < 3) return [];
    const fk = formKey(name);
    const first = words(name).filter((w) => !isForm(w))[0] || '';
    const out = [];
    for (const r of namesOf(listOf(meds)).rows) {
      if (!r.bare) continue;
      let score = 0;
      if (r.bare === b) score = !fk || !r.form || fk === r.form ? 100 : 95;
      else if (r.bare.includes(b) || b.includes(r.bare)) score = 80;
      else if (first.length >= 3 && first === r.first) score = 60;
      if (score) out.push({ p: r.p, score });
    }
    out.sort((x, y) => y.score - x.score || text(x.p.name).localeCompare(text(y.p.name)));
    return out.slice(0, limit);
  }

  // ---- Links remembered on this computer ----

  function aliases() {
    try {
      const v = JSON.parse(globalThis.localStorage.getItem(ALIAS_KEY) || '{}');
      return isObj(v) ? v : {};
    } catch { return {}; }
  }
  function keepAliases(all) {
    try { globalThis.localStorage.setItem(ALIAS_KEY, JSON.stringify(all)); } catch { /* not remembered, the scan goes on */ }
  }
  function remembered(meds, name) {
    const id = aliases()[canon(name)];
    if (id == null || id === '') return null;
    return listOf(meds).find((m) => idOf(m) === String(id)) || null;
  }
  function remember(name, med) {
    const c = canon(name);
    if (!c || !idOf(med)) return;
    const all = aliases();
    all[c] = idOf(med);
    keepAliases(all);
  }
  function forget(name) {
    const c = canon(name);
    const all = aliases();
    if (!c || !(c in all)) return;
    delete all[c];
    keepAliases(all);
  }

  // ======================================================================
  // Units, companies and the national list
  // ======================================================================

  const UNIT_OF = Object.freeze({
    Tablet: 'Strip', Capsule: 'Strip', Suppository: 'Strip', Syrup: 'Bottle', Drops: 'Bottle',
    Injection: 'Vial', Ointment: 'Tube', Cream: 'Tube', Powder: 'Sachet', Sachet: 'Sachet',
    Inhaler: 'PCS', Cosmetic: 'PCS', Other: 'PCS',
  });
  const PRIMARY_UNITS = Object.freeze(['Strip', 'Box', 'Pack', 'Bottle', 'Tube', 'Vial', 'Ampoule', 'Sachet', 'Jar', 'Pcs']);
  const SECONDARY_UNITS = Object.freeze(['Tab', 'Cap', 'Strip', 'ml', 'gm', 'Pcs', 'Sachet', 'Amp', 'Drop']);
  const BREAKABLE = Object.freeze(['Strip', 'Box', 'Pack']);
  const breaks = (u) => BREAKABLE.includes(u);
  const inTable = (cat) => Object.prototype.hasOwnProperty.call(UNIT_OF, text(cat));

  const UNIT_WORDS = {
    pc: 'Pcs', pcs: 'Pcs', piece: 'Pcs', pieces: 'Pcs', nos: 'Pcs', no: 'Pcs', unit: 'Pcs', units: 'Pcs',
    amp: 'Ampoule', amps: 'Ampoule', ampoule: 'Ampoule', ampule: 'Ampoule',
    strips: 'Strip', stp: 'Strip', str: 'Strip', bottles: 'Bottle', btl: 'Bottle', bot: 'Bottle', boxes: 'Box', bx: 'Box',
  };
  function primaryOf(v) {
    const t = String(v == null ? '' : v).toLowerCase().replace(/[^a-z]/g, '');
    if (!t) return '';
    return UNIT_WORDS[t] || PRIMARY_UNITS.find((u) => u.toLowerCase() === t) || '';
  }

  const TABLET_WORDS = 'tab|tabs|tablet|tablets|cap|caps|capsule|capsules';
  function packCount(pack) {
    const s = String(pack == null ? '' : pack).toLowerCase().replace(/\s+/g, ' ').trim();
    if (!s) return 0;
    if (/\d\s*(?:ml|gm|g|kg|ltr|l|mg|mcg)\b/.test(s) && !new RegExp(`\\b(?:${TABLET_WORDS})\\b`).test(s)) return 0;
    let m = /^(\d+)\s*[x*×]\s*(\d+)/.exec(s);
    let n = 0;
    if (m) n = Number(m[2]);
    else if ((m = /(\d+)\s*'?s\b/.exec(s)) || (m = new RegExp(`(\\d+)\\s*(?:${TABLET_WORDS})\\b`).exec(s))) n = Number(m[1]);
    return n > 1 && n <= 1000 ? n : 0;
  }

  const letterWords = (name) => text(name).toUpperCase().split(/[^A-Z]+/).filter(Boolean);
  const firstOf = (name, table) => {
    const w = new Set(letterWords(name));
    for (const [list, answer] of table) if (list.some((x) => w.has(x))) return answer;
    return '';
  };
  const NAME_UNITS = [
    [['TAB', 'TABS', 'TABLET', 'TABLETS', 'CAP', 'CAPS', 'CAPSULE', 'CAPSULES'], 'Strip'],
    [['SYP', 'SYRUP', 'SUSP', 'SUSPENSION', 'DROP', 'DROPS', 'SOLN', 'SOLUTION', 'LIQUID', 'TONIC'], 'Bottle'],
    [['INJ', 'INJECTION', 'VIAL'], 'Vial'],
    [['AMP', 'AMPOULE'], 'Ampoule'],
    [['OINT', 'OINTMENT', 'CREAM', 'CRM', 'GEL'], 'Tube'],
    [['SACHET', 'SACHETS', 'POWDER', 'PWD', 'ORS', 'GRANULES'], 'Sachet'],
  ];
  const NAME_CATEGORIES = [
    [['TAB', 'TABS', 'TABLET', 'TABLETS'], 'Tablet'],
    [['CAP', 'CAPS', 'CAPSULE', 'CAPSULES'], 'Capsule'],
    [['SYP', 'SYRUP', 'SUSP', 'SUSPENSION'], 'Syrup'],
    [['INJ', 'INJECTION', 'VIAL', 'AMP', 'AMPOULE'], 'Injection'],
    [['DROP', 'DROPS'], 'Drops'],
    [['OINT', 'OINTMENT', 'GEL'], 'Ointment'],
    [['CREAM', 'CRM'], 'Cream'],
    [['POWDER', 'PWD', 'ORS', 'GRANULES'], 'Powder'],
    [['SACHET', 'SACHETS'], 'Sachet'],
  ];
  const unitFromName = (name) => firstOf(name, NAME_UNITS);
  const categoryFromName = (name) => firstOf(name, NAME_CATEGORIES);

  function looseFor(item, first) {
    if (first === 'Box') return 'Strip';
    const it = item || {};
    const cat = text(it.category) || categoryFromName(it.name);
    const w = letterWords(it.name);
    if (cat === 'Capsule' || w.includes('CAP') || w.includes('CAPS') || w.includes('CAPSULE')) return 'Cap';
    return 'Tab';
  }

  // Four values, each the first candidate that is not empty, with where it came from.
  function unitsFor(item, med, known) {
    const it = item || {};
    const k = known || {};
    const ex = extraOf(med);
    const pick = (list) => {
      for (const [v, src] of list) if (v !== undefined && v !== null && v !== '' && v !== 0) return { v, src };
      return { v: '', src: '' };
    };
    const mfr = pick([[text(med && med.brand), 'file'], [text(it.mfr), 'bill'], [text(k.brand), 'list'], [text(it.mfrGuess), 'guess']]);
    const unit = pick([
      [med ? primaryOf(med.unit) : '', 'file'],
      [primaryOf(it.unit) || unitFromName(it.name) || (inTable(it.category) ? primaryOf(UNIT_OF[text(it.category)]) : ''), 'bill'],
      [primaryOf(k.unit), 'list'],
    ]);
    let per = { v: 0, src: '' };
    let loose = { v: '', src: '' };
    if (breaks(unit.v)) {
      const over1 = (v) => (num(v) > 1 ? num(v) : 0);
      per = pick([[med ? over1(ex.unitsPerPack) : 0, 'file'], [over1(it.unitsPerPack) || packCount(it.pack), 'bill'],
        [over1(k.unitsPerPack), 'list'], [over1(it.packGuess), 'guess']]);
      if (per.v) {
        loose = per.src === 'file' && text(ex.looseUnit) ? { v: text(ex.looseUnit), src: 'file' } : { v: looseFor(it, unit.v), src: per.src };
      }
    }
    return { mfr, unit, loose, per };
  }

  // What a row writes of its units: the review's values as they stood, or
  // without a review only facts (the bill, the list); a guess is only carried.
  function unitsOn(item, med, known, chosen) {
    const prop = unitsFor(item, med, known);
    let u;
    if (chosen) {
      u = { mfr: text(chosen.mfr), unit: primaryOf(chosen.unit), loose: text(chosen.loose), per: num(chosen.per), over: !!chosen.over };
    } else {
      const fact = (x) => (x.src === 'bill' || x.src === 'list' ? x.v : '');
      u = { mfr: text(fact(prop.mfr)), unit: text(fact(prop.unit)), loose: text(fact(prop.loose)), per: num(fact(prop.per)), over: false };
      if (prop.per.src === 'guess') u.perGuess = num(prop.per.v);
      if (prop.mfr.src === 'guess') u.mfrGuess = text(prop.mfr.v);
    }
    // The unit on file counts when the row settles none of its own.
    const first = u.unit || (chosen ? '' : text(prop.unit.v));
    if (!breaks(first) || !(u.per > 1)) { u.per = 0; u.loose = ''; }
    if (!u.mfr && !u.unit && !u.loose && !u.per && !u.perGuess && !u.mfrGuess) return null;
    return u;
  }

  function withUnits(body, units) {
    const b = body;
    b.extra = isObj(b.extra) ? b.extra : {};
    const u = units || {};
    if (text(u.mfr)) b.brand = text(u.mfr);
    if (text(u.unit)) b.unit = text(u.unit);
    if (breaks(b.unit) && num(u.per) > 1) {
      b.extra.unitsPerPack = num(u.per);
      b.extra.looseUnit = text(u.loose) || looseFor({ name: b.name, category: b.category }, b.unit);
    }
    if (!breaks(b.unit)) { delete b.extra.unitsPerPack; delete b.extra.looseUnit; }
    return b;
  }

  // The national list's key: the strength stays (Dolo 500 is not Dolo 650); the pack and a bottle's size go.
  const LIST_FORMS = {
    tab: 'tablet', tabs: 'tablet', tablet: 'tablet', tablets: 'tablet', cap: 'capsule', caps: 'capsule', capsule: 'capsule',
    capsules: 'capsule', syp: 'syrup', syr: 'syrup', syrup: 'syrup', susp: 'suspension', suspension: 'suspension',
    inj: 'injection', injection: 'injection', oint: 'ointment', ointment: 'ointment', drop: 'drops', drops: 'drops',
    cream: 'cream', gel: 'gel', lotion: 'lotion', powder: 'powder',
  };
  const LIST_CATEGORY = { Tablet: 'tablet', Capsule: 'capsule', Syrup: 'syrup', Injection: 'injection', Drops: 'drops',
    Ointment: 'ointment', Cream: 'cream', Powder: 'powder' };
  function listKey(name, category) {
    let s = ' ' + String(name == null ? '' : name).toLowerCase() + ' ';
    s = s.replace(/(\d)\s*mg\b/g, '$1');
    s = s.replace(/\d+\s*[x×*]\s*\d+/g, ' ');
    s = s.replace(/\d+\s*'?s\b/g, ' ');
    s = s.replace(/\d+(?:\.\d+)?\s*(?:ml|gm|g|kg|ltr|l)\b/g, ' ');
    const w = s.replace(/[^a-z0-9]+/g, ' ').trim().split(' ').filter(Boolean).map((x) => LIST_FORMS[x] || x);
    const cat = LIST_CATEGORY[text(category)];
    if (cat && !w.some((x) => Object.values(LIST_FORMS).includes(x))) w.push(cat);
    const key = w.join(' ');
    return key.length < 3 ? '' : key;
  }

  // Only the same name counts: a near miss never writes another medicine's salt.
  async function fromList(item) {
    const it = item || {};
    const key = listKey(it.name, it.category);
    if (!key || typeof Master === 'undefined' || !Master || typeof Master.search !== 'function') return null;
    let rows;
    try { rows = await Master.search(key, 10); } catch { return null; }
    let kept = (Array.isArray(rows) ? rows : []).filter((r) => r && listKey(r.name) === key);
    if (!kept.length) return null;
    const company = text(it.mfr).toLowerCase().split(/\s+/)[0];
    if (kept.length > 1 && company) {
      const same = kept.filter((r) => text(r.mfr).toLowerCase().startsWith(company));
      if (same.length) kept = same;
    }
    if (kept.length > 1) {
      const salt = text(kept[0].salt).toLowerCase();
      return salt && kept.every((r) => text(r.salt).toLowerCase() === salt) ? { salt: text(kept[0].salt) } : null;
    }
    return Master.asMedicine(kept[0]);
  }

  // What the bill printed always wins; the list only fills gaps.
  function fillFromList(body, known) {
    if (!known) return body;
    const b = body;
    b.extra = isObj(b.extra) ? b.extra : {};
    if (!text(b.brand) && text(known.brand)) b.brand = text(known.brand);
    if (!text(b.extra.salt) && text(known.salt)) b.extra.salt = text(known.salt);
    if (b.extra.form == null && text(known.form)) b.extra.form = text(known.form);
    if (!(num(b.extra.unitsPerPack) > 0) && num(known.unitsPerPack) > 1) { b.extra.unitsPerPack = num(known.unitsPerPack); b.extra.looseUnit = 'Tab'; }
    if (b.extra.img == null && known.img) b.extra.img = known.img;
    if (b.extra.rx == null && known.rx) b.extra.rx = 1;
    if (b.extra.mkey == null && known.mkey) b.extra.mkey = known.mkey;
    return b;
  }

  // ======================================================================
  // A read row as a line or a new medicine
  // ======================================================================

  // A syrup still on the blind default (unit Strip, category Health) is
  // corrected with the purchase; a value someone chose is never touched.
  function defaultFix(med, item) {
    const cat = text(item && item.category);
    if (!inTable(cat) || cat === 'Tablet' || cat === 'Other') return null;
    const unit = text(med && med.unit);
    const has = text(med && med.category);
    if ((unit === '' || unit === 'Strip') && ['', 'Health', 'General', 'Tablet'].includes(has)) return { category: cat, unit: UNIT_OF[cat] };
    return null;
  }

  function schemePct(item) {
    const it = item || {};
    let p = num(it.schemePct) > 0 ? num(it.schemePct) : 0;
    if (num(it.schemeAmt) > 0 && num(it.costPrice) > 0) p += num(it.schemeAmt) / num(it.costPrice) * 100;
    return Math.min(60, Math.max(0, r2(p)));
  }

  // A bill that prints rupees off the line has no per cent to copy; one
  // worked out beyond 60 is a misread and would cost the batch too high.
  function discPct(item) {
    const it = item || {};
    if (num(it.disc) > 0) return Math.min(60, num(it.disc));
    const after = num(it.costPrice) * (1 - schemePct(it) / 100);
    if (!(num(it.discAmt) > 0 && num(it.qty) > 0 && after > 0)) return 0;
    const p = num(it.discAmt) / (num(it.qty) * after) * 100;
    return p < 0.5 || p > 60 ? 0 : r2(p);
  }

  const normExpiry = (v) => (Dates.expiry(v) ? Dates.expiryShow(v) : '');
  const normDate = (v) => Dates.day(v);
  const gstOf = (it) => (num(it.gst) > 0 ? num(it.gst) + '%' : '');

  // The rates a medicine is billed at. A read GST outside them, or a printed
  // amount that is not the quantity at the rate (after scheme and discount,
  // before or after GST, within a rupee), says the row was read off the wrong
  // columns. `line` is in the money shape of a purchase line, with its batch
  // and expiry.
  const SLABS = [0, 5, 12, 18, 28];
  const MONTH = /^\d{1,2}\s*[/.-]\s*(\d{2}|\d{4})$/;
  function misread(line, amount) {
    const l = isObj(line) ? line : {};
    // A month where the batch goes and no expiry: the row slid a column.
    if (MONTH.test(text(l.batchNo)) && Dates.expiry(text(l.batchNo)) && !text(l.exp)) return true;
    if (text(l.gstRate) && !SLABS.includes(Money.rate(l.gstRate))) return true;
    if (!(num(amount) > 0)) return false;
    const m = Money.purchaseLine(l);
    const off = (v) => Math.round(Math.abs(num(amount) - v) * 100) > 100;
    return off(m.taxable) && off(m.total);
  }

  // In the voucher's own line shape, so a read line is a typed line; `_amount`
  // keeps what the bill printed for it (0 for nothing) to check it by.
  function lineFromItem(item, med) {
    const it = item || {};
    const p = med || {};
    const given = (v) => v !== undefined && v !== null && text(v) !== '';
    const own = given(p.gstRate) ? text(p.gstRate) : given(extraOf(p).gstRate) ? text(extraOf(p).gstRate) : '';
    return {
      p, batchNo: text(it.batch).toUpperCase(), exp: normExpiry(it.expiry),
      qty: num(it.qty) > 0 ? num(it.qty) : 1, free: num(it.free) > 0 ? num(it.free) : 0,
      rate: num(it.costPrice) > 0 ? num(it.costPrice) : 0,
      schemePct: schemePct(it), discFlat: false, discPct: discPct(it), discAmt: 0,
      mrp: num(it.mrp) > 0 ? num(it.mrp) : 0, sale: 0, ptr: 0, pts: 0, disp: 0,
      lvAuto: { ptr: false, pts: false, disp: false },
      gstRate: gstOf(it) || (own ? (Money.rate(own) + '%') : ''),
      dealBuy: '', dealFree: '', back: false,
      mfr: text(it.mfr), salt: text(it.salt), _amount: num(it.amount) > 0 ? num(it.amount) : 0,
    };
  }

  function productBody(item) {
    const it = item || {};
    const category = inTable(it.category) ? text(it.category) : 'Other';
    const read = Object.values(UNIT_OF).find((u) => u.toLowerCase() === text(it.unit).toLowerCase());
    const extra = { app: 'pharmacy', batches: [] };
    if (text(it.pack)) extra.pack = text(it.pack);
    if (text(it.salt)) extra.salt = text(it.salt);
    if (num(it.unitsPerPack) > 0) extra.unitsPerPack = num(it.unitsPerPack);
    const body = {
      name: text(it.name), unit: read || UNIT_OF[category], category, quantity: 0,
      mrp: num(it.mrp) > 0 ? num(it.mrp) : 0, purchasePrice: num(it.costPrice) > 0 ? num(it.costPrice) : 0,
      sellingPrice: num(it.mrp) > 0 ? num(it.mrp) : num(it.costPrice) > 0 ? num(it.costPrice) : 0,
      gstRate: (!misread(lineFromItem(it), it.amount) && gstOf(it)) || '5%', gstType: 'include',
      hsnCode: text(it.hsn).replace(/\D/g, '') || '3004', extra,
    };
    if (text(it.mfr)) body.brand = text(it.mfr);
    return body;
  }

  // ======================================================================
  // The overlay
  // ======================================================================

  const STAGES = {
    photo: ['Reading the photo on this computer…', 'Finding the printed table…', 'Reading batches and expiries…',
      'Reading schemes and discounts…', 'Checking every line against the printed amount…', 'Matching medicines to your shelf…'],
    sheet: ['Reading the spreadsheet…', 'Finding the columns…', 'Reading batches and expiries…', 'Reading company and pack sizes…',
      'Checking every line against the printed amount…', 'Matching medicines to your shelf…'],
    match: ['Matching medicines to your shelf…', 'Finding company and pack sizes…', 'Checking the medicine list…'],
    save: ['Adding the new medicines…', 'Saving company and units…', 'Putting the lines on the voucher…'],
  };
  const STAGE_MS = 3200;
  const readerHere = () => typeof Ocr !== 'undefined' && !!Ocr && typeof Ocr.available === 'function' && !!Ocr.available();

  function stagesOf(source) {
    const here = readerHere();
    if (source === 'pdf') return [here ? 'Reading the PDF on this computer…' : 'Reading the PDF…'].concat(STAGES.photo.slice(1));
    if (source === 'photo') return [here ? STAGES.photo[0] : 'Reading the photograph…'].concat(STAGES.photo.slice(1));
    return STAGES[source] || STAGES.match;
  }

  function overlay(source) {
    const list = stagesOf(source);
    const layer = document.createElement('div');
    layer.className = 'scan-over';
    layer.setAttribute('role', 'status');
    layer.innerHTML = '<div class="scan-orb"></div><p class="scan-line"></p>';
    const line = layer.querySelector('.scan-line');
    let at = 0;
    line.textContent = list[0];
    document.body.appendChild(layer);
    let timer = setInterval(() => {
      if (at < list.length - 1) line.textContent = list[++at];
    }, STAGE_MS);
    const stop = () => { if (timer) { clearInterval(timer); timer = null; } };
    return {
      say(words) { stop(); layer.classList.add('still'); line.textContent = String(words); },
      done() { stop(); layer.remove(); },
    };
  }

  // ======================================================================
  // Dialogs
  // ======================================================================

  const SOURCE_TIP = { file: 'As saved on this medicine', bill: 'From the bill', list: 'From the medicine list', guess: "Nurvo AI's guess — check it" };
  const packText = (p) => text(extraOf(p).pack || (p && p.pack));

  // The review: one row per read name that did not match exactly. Closing it
  // any way but the button keeps what is showing — the bill is already read —
  // and remembers nothing.
  function askLinks(rows, meds) {
    return new Promise((resolve) => {
      const state = rows.map((r) => {
        const tops = r.suggestions || [];
        const pre = tops.filter((s) => s.score === 100);
        return { choices: tops.map((s) => s.p), med: pre.length === 1 ? pre[0].p : null, over: false };
      });
      const n = rows.length;
      const head = '<tr><th>Bill says</th><th>Goes to</th><th>Company</th><th title="What the shelf counts in">1st unit</th>'
        + '<th title="What one is cut into and sold loose">2nd unit</th><th title="How many of the 2nd unit make one of the 1st">1 = ?</th></tr>';
      const opt = (v, label, on) => `<option value="${esc(v)}"${on ? ' selected' : ''}>${esc(label)}</option>`;
      const goesTo = (i) => {
        const s = state[i];
        return '<option value="new">+ New medicine</option>'
          + s.choices.map((p, k) => opt(String(k), text(p.name) + (packText(p) ? ' · ' + packText(p) : ''), p === s.med)).join('')
          + '<option value="find">🔍 Find another medicine…</option>';
      };
      const body = rows.map((r, i) => `<tr data-row="${i}"><td class="sc-bill">${esc(text(r.item.name))}`
        + (text(r.item.pack) ? ` <span class="sc-pack">${esc(text(r.item.pack))}</span>` : '') + '</td>'
        + `<td><select data-f="to">${goesTo(i)}</select></td>`
        + '<td><input data-f="mfr" placeholder="Company"></td>'
        + `<td><select data-f="unit">${opt('', '—')}${PRIMARY_UNITS.map((u) => opt(u, u)).join('')}</select></td>`
        + `<td><select data-f="loose">${opt('', '—')}${SECONDARY_UNITS.map((u) => opt(u, u)).join('')}</select></td>`
        + '<td><input data-f="per" type="number" min="0" step="1" placeholder="—"></td></tr>').join('');
      const html = '<h3>Link to a medicine, or add it new?</h3>'
        + `<p class="sub">${n} ${n === 1 ? 'line' : 'lines'} on this bill did not match a medicine exactly. Pick the one you already stock, or leave it as a new medicine. `
        + 'Company and units are filled from your medicine, the bill or the medicine list; <span class="sc-amber">amber</span> is Nurvo AI\'s guess — check it.</p>'
        + `<div class="sc-wrap"><table class="sc-review"><thead>${head}</thead><tbody>${body}</tbody></table></div>`
        + '<label class="sc-keep"><input type="checkbox" data-keep checked> Remember these choices for next time</label>'
        + '<div class="modal-actions"><button type="button" class="primary" data-put>Put on the voucher</button></div>';
      let settled = false;
      let tr = [];
      const cellOf = (i, f) => tr[i].querySelector(`[data-f="${f}"]`);
      const answer = () => rows.map((r, i) => ({
        med: state[i].med,
        units: {
          mfr: text(cellOf(i, 'mfr').value), unit: cellOf(i, 'unit').value, loose: cellOf(i, 'loose').value,
          per: Math.max(0, Math.round(num(cellOf(i, 'per').value))), over: state[i].over,
        },
      }));
      const mark = (el, src) => {
        el.classList.remove('src-file', 'src-list', 'src-guess', 'src-bill');
        el.removeAttribute('title');
        if (src) { el.classList.add('src-' + src); el.title = SOURCE_TIP[src]; }
      };
      const fit = (i) => {
        const cut = breaks(cellOf(i, 'unit').value);
        for (const f of ['loose', 'per']) cellOf(i, f).disabled = !cut;
        if (!cut) { cellOf(i, 'loose').value = ''; cellOf(i, 'per').value = ''; }
        return cut;
      };
      const fill = (i) => {
        const u = unitsFor(rows[i].item, state[i].med, rows[i].known);
        for (const f of ['mfr', 'unit', 'loose', 'per']) {
          const el = cellOf(i, f);
          el.value = u[f].v ? String(u[f].v) : '';
          mark(el, u[f].v ? u[f].src : '');
        }
        fit(i);
      };
      const after = (back, close) => {
        tr = [...back.querySelectorAll('tr[data-row]')];
        tr.forEach((row, i) => {
          fill(i);
          const to = cellOf(i, 'to');
          to.addEventListener('change', async () => {
            const v = to.value;
            if (v === 'find') {
              const got = await pickMed(meds, rows[i].item.name);
              if (got) {
                let k = state[i].choices.indexOf(got);
                if (k < 0) {
                  state[i].choices.push(got);
                  k = state[i].choices.length - 1;
                  to.querySelector('option[value="find"]').insertAdjacentHTML('beforebegin',
                    opt(String(k), text(got.name) + (packText(got) ? ' · ' + packText(got) : '')));
                }
                to.value = String(k);
                state[i].med = got;
              } else {
                to.value = 'new';
                state[i].med = null;
              }
            } else {
              state[i].med = v === 'new' ? null : state[i].choices[Number(v)] || null;
            }
            if (!state[i].over) fill(i);
          });
          for (const f of ['mfr', 'unit', 'loose', 'per']) {
            const el = cellOf(i, f);
            el.addEventListener(el.tagName === 'SELECT' ? 'change' : 'input', () => {
              state[i].over = true;
              mark(el, '');
              if (f === 'unit' && fit(i) && !cellOf(i, 'loose').value) cellOf(i, 'loose').value = looseFor(rows[i].item, el.value);
            });
          }
        });
        back.querySelector('[data-put]').addEventListener('click', () => {
          const got = answer();
          if (back.querySelector('[data-keep]').checked) {
            rows.forEach((r, i) => { if (got[i].med) remember(r.item.name, got[i].med); else forget(r.item.name); });
          }
          settled = true;
          resolve(got);
          close();
        });
      };
      Billing.modal(html, (back, close) => {
        back.querySelector('.modal').classList.add('sc-modal');
        after(back, close);
      }, () => { if (!settled) { settled = true; resolve(answer()); } });
    });
  }

  // The search: up to 30 of the shop's medicines by name or canonical name.
  function pickMed(meds, name) {
    return new Promise((resolve) => {
      const list = listOf(meds);
      let chosen = null;
      const html = '<h3>Which medicine is it?</h3>'
        + `<input class="sc-find" placeholder="Search your medicines" value="${esc(text(name).split(/\s+/)[0] || '')}">`
        + '<div class="sc-found"></div>';
      Billing.modal(html, (back, close) => {
        const box = back.querySelector('.sc-find');
        const out = back.querySelector('.sc-found');
        const draw = () => {
          const q = box.value.trim().toLowerCase();
          const c = canon(q);
          const hits = [];
          for (const p of list) {
            if (hits.length >= 30) break;
            if (!q || text(p.name).toLowerCase().includes(q) || (c && canon(p.name).includes(c))) hits.push(p);
          }
          out.innerHTML = hits.length
            ? hits.map((p, i) => `<button type="button" class="sc-hit" data-i="${i}">${esc(text(p.name))}`
              + (packText(p) ? ` <span class="sc-pack">${esc(packText(p))}</span>` : '') + '</button>').join('')
            : '<p class="sub">Nothing by that name — leave it as a new medicine.</p>';
          out.querySelectorAll('.sc-hit').forEach((b) => b.addEventListener('click', () => {
            chosen = hits[Number(b.dataset.i)];
            close();
          }));
        };
        box.addEventListener('input', draw);
        draw();
        setTimeout(() => { if (back.isConnected) box.focus(); }, 0);
      }, () => resolve(chosen));
    });
  }

  // ======================================================================
  // Matching a read bill
  // ======================================================================

  async function resolveItems(bill, meds) {
    const b = isObj(bill) ? bill : {};
    const list = Array.isArray(meds) ? meds : [];
    const items = (Array.isArray(b.items) ? b.items : []).filter((it) => isObj(it) && text(it.name));
    const rows = items.map((item) => ({ item, med: match(list, item.name) || remembered(list, item.name), known: undefined, chosen: null }));
    let over = items.length ? overlay('match') : null;
    const result = { supplier: text(b.supplier), billNo: text(b.billNo), billDate: normDate(b.date),
      billDiscount: num(b.billDiscount) > 0 ? num(b.billDiscount) : 0, payable: num(b.payable) > 0 ? num(b.payable) : 0, lines: [], created: 0,
      refused: Array.isArray(b.refused) ? b.refused.slice() : [] };
    try {
      const open = rows.filter((r) => !r.med);
      if (open.length) {
        const asked = [];
        for (let k = 0; k < open.length; k++) {
          over.say(`Matching medicines to your shelf… ${k + 1} of ${open.length}`);
          const r = open[k];
          r.known = await fromList(r.item);
          asked.push({ item: r.item, known: r.known, suggestions: near(list, r.item.name) });
        }
        over.done();
        over = null;
        const picks = await askLinks(asked, list);
        open.forEach((r, i) => {
          r.med = picks[i] ? picks[i].med : null;
          r.chosen = picks[i] ? picks[i].units : null;
        });
      }
      const toMake = new Set(rows.filter((r) => !r.med).map((r) => canon(r.item.name))).size;
      if (!over) over = overlay(toMake ? 'save' : 'match');
      const made = new Map();   // one new medicine per name on one bill
      let making = 0;
      for (const r of rows) {
        const it = Object.assign({}, r.item);
        const ex = extraOf(r.med);
        const missing = !r.med || !text(r.med.brand) || !text(ex.salt) || (breaks(primaryOf(r.med.unit)) && !(num(ex.unitsPerPack) > 1));
        const known = r.known !== undefined ? r.known : missing ? await fromList(it) : null;
        if (known) {
          if (!text(it.mfr) && text(known.brand)) it.mfr = text(known.brand);
          if (!text(it.salt) && text(known.salt)) it.salt = text(known.salt);
        }
        let med = r.med;
        if (!med && made.has(canon(it.name))) med = made.get(canon(it.name));
        if (med) {
          const line = lineFromItem(it, med);
          if (r.med) {
            const units = unitsOn(it, med, known, r.chosen);
            const fix = defaultFix(med, it);
            if (fix) line._fix = fix;
            if (units) line._units = units;
          }
          result.lines.push(line);
          continue;
        }
        over.say(`Adding the new medicines… ${++making} of ${toMake}`);
        const body = withUnits(fillFromList(productBody(it), known), unitsOn(it, null, known, r.chosen));
        try {
          const a = await API.request('/products', { method: 'POST', body });
          const p = a && isObj(a.product) ? a.product : a;
          if (!isObj(p) || !idOf(p)) throw new Error('the server did not return it');
          list.push(p);
          made.set(canon(it.name), p);
          result.created++;
          result.lines.push(lineFromItem(it, p));
        } catch (e) {
          result.refused.push(`${text(it.name)} (${text(e && e.message) || 'refused'})`);
        }
      }
    } finally {
      if (over) over.done();
    }
    return result;
  }

  // ======================================================================
  // Files
  // ======================================================================

  // WebKitGTK's file chooser filters by MIME type only and shows every file
  // for a list of bare extensions, so the sheet's types are named as well.
  const ACCEPT = { photo: 'image/*', pdf: 'application/pdf,.pdf',
    sheet: '.xlsx,.csv,.txt,.tsv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,text/csv,text/plain,text/tab-separated-values' };

  // One file, or null when the picker is closed without one.
  function pickFile(accept) {
    return new Promise((resolve) => {
      const input = document.createElement('input');
      input.type = 'file';
      input.accept = accept;
      input.hidden = true;
      let done = false;
      const end = (f) => { if (!done) { done = true; input.remove(); resolve(f); } };
      input.addEventListener('change', () => end(input.files && input.files[0] ? input.files[0] : null));
      input.addEventListener('cancel', () => end(null));
      document.body.appendChild(input);
      input.click();
    });
  }

  const b64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };

  // Only where this computer cannot read the photo: it goes whole, cut to size.
  async function shrunk(file) {
    let bitmap;
    try { bitmap = await createImageBitmap(file); } catch { throw new Error('That file is not a picture'); }
    const k = Math.min(1, 2200 / Math.max(bitmap.width, bitmap.height, 1));
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(bitmap.width * k));
    canvas.height = Math.max(1, Math.round(bitmap.height * k));
    canvas.getContext('2d').drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    if (typeof bitmap.close === 'function') bitmap.close();
    for (const q of [0.85, 0.7, 0.55]) {
      const data = canvas.toDataURL('image/jpeg', q).split(',')[1] || '';
      if (data.length * 0.75 <= 3.5 * MIB) return data;
    }
    throw new Error('That photo is too large even compressed — retake it a little further away');
  }

  async function bodyFor(file, source) {
    const pdf = source === 'pdf';
    const word = pdf ? 'PDF' : 'photo';
    if (readerHere()) {
      let reading;
      try { reading = await Ocr.read(file, pdf ? 'pdf' : 'image'); } catch (e) {
        throw new Error(`This computer could not read that ${word} — ${text(e && e.message ? e.message : e)}`);
      }
      if (Ocr.wordCount(reading) < 8) {
        throw new Error(pdf ? 'No printed writing found in that PDF — is it the bill?'
          : 'No printed writing found in that photo — take it flatter, brighter and closer');
      }
      return { text: Ocr.textOf(reading), read: 'scan' };
    }
    if (pdf) {
      if (file.size > 8 * MIB) throw new Error(`That file is ${Math.round(file.size / MIB)} MB — bills up to 8 MB can be read`);
      let bytes;
      try { bytes = new Uint8Array(await file.arrayBuffer()); } catch { throw new Error('Could not read that file'); }
      return { text: '', pdfBase64: b64(bytes) };
    }
    return { text: '', imageBase64: await shrunk(file) };
  }

  const ask = (body) => API.request('/assistant/parse-bill', { method: 'POST', body, noHold: true });
  const failWith = (e) => new Error(text(e && e.message) || FAIL_REACH);

  async function readBill(meds, source) {
    const file = await pickFile(ACCEPT[source]);
    if (!file) return null;
    const pdf = source === 'pdf';
    const over = overlay(source);
    let bill;
    try {
      bill = await ask(await bodyFor(file, source));
    } catch (e) {
      over.done();
      throw failWith(e);
    }
    over.done();
    if (!isObj(bill) || !['photo', 'text'].includes(bill.via) || !Array.isArray(bill.items) || !bill.items.length) {
      throw new Error(pdf ? 'Nurvo AI could not read that PDF — is it the bill?' : 'Nurvo AI could not read that photo — retake it flatter and brighter');
    }
    return resolveItems(bill, meds);
  }

  // The medicine list is read into memory while the bill is being read: the
  // first look-up after a start would otherwise wait for it inside the matching.
  function warmList() {
    if (typeof Master !== 'undefined' && Master && typeof Master.warm === 'function') Master.warm();
  }

  async function run(meds, source = 'photo') {
    const src = ['photo', 'pdf', 'sheet'].includes(source) ? source : 'photo';
    warmList();
    return src === 'sheet' ? readSheet(meds) : readBill(meds, src);
  }

  // ======================================================================
  // Spreadsheets
  // ======================================================================

  const HEAD = Object.freeze([
    ['name', ['product', 'productname', 'item', 'itemname', 'medicine', 'medicinename', 'description', 'particulars', 'drug']],
    ['pack', ['pack', 'packing', 'packsize']],
    ['batch', ['batch', 'batchno', 'batchnumber', 'bno', 'lot']],
    ['expiry', ['exp', 'expiry', 'expdate', 'expirydate', 'expdt']],
    ['qty', ['qty', 'quantity', 'qnty', 'nos', 'units']],
    ['free', ['free', 'freeqty', 'sch', 'scheme', 'schqty', 'offer', 'schemeqty']],
    ['rate', ['rate', 'ptr', 'purchaserate', 'price', 'cost', 'costprice', 'netrate', 'ptrrate']],
    ['mrp', ['mrp', 'maxretailprice', 'retail', 'printedprice']],
    ['disc', ['dis', 'disc', 'disc%', 'dis%', 'discount', 'discper', 'discountpercent']],
    ['discAmt', ['discamt', 'discountamount', 'discountrs', 'less', 'lessamount', 'lessrs', 'flatdiscount', 'discrs']],
    ['schemePct', ['sch%', 'schper', 'schemepct', 'schemeper', 'schemepercent']],
    ['schemeAmt', ['schamt', 'schemeamount', 'schemers']],
    ['gst', ['gst', 'gst%', 'tax', 'taxrate', 'gstrate', 'gstpercent']],
    ['cgst', ['cgst', 'cgst%', 'cgstrate', 'centraltax']],
    ['sgst', ['sgst', 'sgst%', 'sgstrate', 'statetax', 'utgst']],
    ['igst', ['igst', 'igst%', 'igstrate', 'integratedtax']],
    ['hsn', ['hsn', 'hsncode', 'hsnsac']],
    ['amount', ['amount', 'amt', 'total', 'value', 'netamount', 'lineamount']],
    ['mfr', ['company', 'mfr', 'manufacturer', 'mfg', 'maker', 'marketedby', 'brand', 'mfgcompany', 'manufacturername']],
    ['date', ['date', 'billdate', 'invoicedate', 'dt', 'invdate', 'purchasedate', 'voucherdate']],
    ['billNo', ['billno', 'invoiceno', 'invno', 'billnumber', 'invoicenumber', 'voucherno', 'refno', 'docno']],
    ['supplier', ['supplier', 'suppliername', 'distributor', 'vendor', 'party', 'partyname', 'firm', 'seller']],
  ]);
  const HEAD_LABEL = Object.freeze({
    name: 'Medicine *', pack: 'Pack', batch: 'Batch', expiry: 'Expiry', qty: 'Quantity *', free: 'Free / Scheme',
    rate: 'Rate', mrp: 'MRP', disc: 'Discount %', discAmt: 'Discount Rs', schemePct: 'Scheme %', schemeAmt: 'Scheme Rs',
    gst: 'GST %', cgst: 'CGST %', sgst: 'SGST %', igst: 'IGST %', hsn: 'HSN', amount: 'Amount', mfr: 'Company',
    date: 'Bill date', billNo: 'Bill no.', supplier: 'Supplier',
  });
  const NO_TABLE = 'No table found in that sheet — it needs a heading row with the product and the quantity on it';
  const cellText = (v) => (v === null || v === undefined ? '' : String(v));

  function mapColumns(rows) {
    const list = Array.isArray(rows) ? rows : [];
    for (let i = 0; i < Math.min(25, list.length); i++) {
      const map = Cols.match(Array.isArray(list[i]) ? list[i] : [], HEAD);
      if ('name' in map && ('qty' in map || 'rate' in map)) return { head: i, map };
    }
    return null;
  }

  const TOTAL_LINE = /^(?:(?:grand\s*)?(?:sub\s*)?total\b|amount\s+in\s+words|e\.?\s*&\s*o\.?\s*e\b)/i;

  function linesFromSheet(rows, meds, choice) {
    const list = Array.isArray(rows) ? rows : [];
    const c = choice || mapColumns(list);
    if (!c) throw new Error(NO_TABLE);
    const { head, map } = c;
    const cell = (row, f) => (f in map ? cellText(row[map[f]]).trim() : '');
    const out = { items: [], supplier: '', billNo: '', date: '', head, refused: [] };
    for (const row of list.slice(head + 1)) {
      if (!Array.isArray(row)) continue;
      const name = cell(row, 'name');
      if (!name) continue;
      for (const f of ['supplier', 'billNo', 'date']) if (!out[f] && cell(row, f)) out[f] = cell(row, f);
      if (TOTAL_LINE.test(name)) continue;
      // A cell that is no figure refuses its row: read as 0 it would be a wrong line on the bill.
      let unread = '';
      const fig = (r, f) => {
        const n = Money.sheetFigure(cell(r, f));
        if (n === null && !unread) unread = `${HEAD_LABEL[f].replace(' *', '')} "${cell(r, f)}" cannot be read as a figure`;
        return n === null ? 0 : n;
      };
      const free = /^\s*\d+(?:\.\d+)?\s*\+\s*(\d+(?:\.\d+)?)\s*$/.exec(cell(row, 'free'));
      const item = {
        name, pack: cell(row, 'pack'), batch: cell(row, 'batch'), expiry: cell(row, 'expiry'), hsn: cell(row, 'hsn'), mfr: cell(row, 'mfr'),
        qty: fig(row, 'qty'), free: free ? Number(free[1]) : fig(row, 'free'), costPrice: fig(row, 'rate'), mrp: fig(row, 'mrp'),
        disc: fig(row, 'disc'), discAmt: fig(row, 'discAmt'), schemePct: fig(row, 'schemePct'), schemeAmt: fig(row, 'schemeAmt'),
        amount: fig(row, 'amount'),
        gst: fig(row, 'gst') || fig(row, 'igst') || fig(row, 'cgst') + fig(row, 'sgst'),
      };
      const cat = categoryFromName(name);
      if (cat) item.category = cat;
      if (unread) out.refused.push(`${name} (${unread})`); else out.items.push(item);
    }
    if (!out.items.length && !out.refused.length) throw new Error('That sheet has headings but no product rows under them');
    return out;
  }

  // A CSV, TSV or text export. Quotes are honoured: "Dolo 650, 15's" split at
  // its comma would shift every column after it onto the wrong field.
  function splitQuoted(s, sep) {
    const rows = [];
    let row = [];
    let cell = '';
    let quoted = false;
    let fresh = true;   // nothing but spaces in this cell yet
    const endCell = () => { row.push(cell); cell = ''; fresh = true; };
    for (let i = 0; i < s.length; i++) {
      const ch = s[i];
      if (quoted) {
        if (ch === '"' && s[i + 1] === '"') { cell += '"'; i++; } else if (ch === '"') quoted = false; else cell += ch;
      } else if (ch === '"' && fresh) {
        quoted = true; fresh = false; cell = '';
      } else if (ch === sep) {
        endCell();
      } else if (ch === '\n' || ch === '\r') {
        if (ch === '\r' && s[i + 1] === '\n') i++;
        endCell(); rows.push(row); row = [];
      } else {
        cell += ch;
        if (ch !== ' ' && ch !== '\t') fresh = false;
      }
    }
    endCell(); rows.push(row);
    return rows.map((r) => r.map((c) => c.trim()));
  }
  function parseDelimited(textIn) {
    const s = String(textIn == null ? '' : textIn).replace(/^\uFEFF/, '');
    const first = s.split(/\r?\n/).find((l) => l.trim()) || '';
    let sep = ',';
    let most = 0;
    for (const c of [',', '\t', ';', '|']) {
      const n = splitQuoted(first, c)[0].length;
      if (n > most) { most = n; sep = c; }
    }
    return splitQuoted(s, sep).filter((r) => r.some((c) => c !== ''));
  }

  function sheetParts(rows, size = 40, chars = 14000) {
    const list = (Array.isArray(rows) ? rows : []).map((r) => (Array.isArray(r) ? r : []));
    const lineOf = (r) => {
      const cells = r.map((c) => cellText(c).replace(/\s+/g, ' ').trim());
      while (cells.length && !cells[cells.length - 1]) cells.pop();
      return cells.join(' | ');
    };
    const found = mapColumns(list);
    let head = found ? found.head : list.findIndex((r) => r.filter((c) => cellText(c).trim()).length >= 3);
    if (head < 0) head = -1;
    const top = head > 0 ? list.slice(0, head).map(lineOf).filter((l) => l.trim()) : [];
    const headLine = head >= 0 ? lineOf(list[head]) : '';
    const body = list.slice(head + 1).map(lineOf).filter((l) => /[^|\s]/.test(l)).map((l) => l.slice(0, chars));
    const parts = [];
    let cur = [];
    let len = 0;
    const flush = () => {
      if (!cur.length) return;
      const lines = (parts.length ? [] : top).concat(headLine ? [headLine] : [], cur);
      parts.push(lines.join('\n'));
      cur = []; len = 0;
    };
    for (const l of body) {
      if (cur.length >= size || (cur.length && len + l.length + 1 > chars)) flush();
      cur.push(l);
      len += l.length + 1;
    }
    flush();
    return parts;
  }

  async function readSheetWithAi(rows, meds) {
    const parts = sheetParts(rows, 40, 14000);
    if (!parts.length) throw new Error('That sheet is empty');
    const over = overlay('sheet');
    const sheetId = 'sh-' + Date.now().toString(36) + '-' + Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    const bill = { items: [], supplier: '', billNo: '', date: '', billDiscount: 0 };
    try {
      for (let part = 0; part < parts.length; part++) {
        if (parts.length > 1) over.say(`Reading part ${part + 1} of ${parts.length}…`);
        const a = await ask({ text: parts[part], read: 'sheet', sheetId, part, parts: parts.length });
        const got = isObj(a) ? a : {};
        if (Array.isArray(got.items)) bill.items.push(...got.items);
        for (const f of ['supplier', 'billNo', 'date']) if (!text(bill[f]) && text(got[f])) bill[f] = text(got[f]);
        if (!(bill.billDiscount > 0) && num(got.billDiscount) > 0) bill.billDiscount = num(got.billDiscount);
      }
    } catch (e) {
      over.done();
      throw failWith(e);
    }
    over.done();
    if (!bill.items.length) throw new Error('Nurvo AI found no medicines in that sheet — try "Match the columns myself"');
    return resolveItems(bill, meds);
  }

  function askSheetWay(name) {
    return new Promise((resolve) => {
      let way = null;
      const html = '<h3>Read this sheet</h3>'
        + `<p class="sub">${esc(text(name) ? `${text(name)} — Excel or CSV.` : 'The sheet')}</p>`
        + '<div class="sc-ways">'
        + '<button type="button" class="sc-way" data-way="ai"><b>Read with Nurvo AI</b><span>Any layout. Company, units and pack size read for every medicine.</span></button>'
        + '<button type="button" class="sc-way" data-way="map"><b>Match the columns myself</b><span>Pick which column is which</span></button>'
        + '</div>';
      Billing.modal(html, (back, close) => {
        back.querySelectorAll('[data-way]').forEach((b) => b.addEventListener('click', () => { way = b.dataset.way; close(); }));
      }, () => resolve(way));
    });
  }

  function askMapping(rows, guess) {
    return new Promise((resolve) => {
      const list = Array.isArray(rows) ? rows : [];
      const head = guess.head;
      const heads = (list[head] || []).map((c, i) => cellText(c).trim() || `Column ${i + 1}`);
      const pickOf = (f) => `<select data-field="${f}"><option value="">— not on this sheet —</option>`
        + heads.map((h, i) => `<option value="${i}"${guess.map[f] === i ? ' selected' : ''}>${esc(h)}</option>`).join('') + '</select>';
      const sample = list.slice(head + 1, head + 4).filter((r) => Array.isArray(r) && r.some((c) => cellText(c).trim()));
      const table = sample.length
        ? '<p class="sub">First rows as they will be read:</p><div class="sc-wrap"><table class="sc-sample">'
          + `<thead><tr>${heads.map((h) => `<th>${esc(h)}</th>`).join('')}</tr></thead><tbody>`
          + sample.map((r) => `<tr>${heads.map((h, i) => `<td>${esc(cellText(r[i]))}</td>`).join('')}</tr>`).join('')
          + '</tbody></table></div>'
        : '';
      const html = '<h3>Which column is which?</h3>'
        + '<p class="sub">Read off the heading row. Change any that is wrong — every distributor\'s sheet is laid out differently.</p>'
        + `<div class="sc-map">${HEAD.map(([f]) => `<label>${esc(HEAD_LABEL[f])}${pickOf(f)}</label>`).join('')}</div>`
        + table
        + '<p class="error sc-err" hidden></p>'
        + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button>'
        + '<button type="button" class="primary" data-take>Read the sheet</button></div>';
      let chosen = null;
      Billing.modal(html, (back, close) => {
        back.querySelector('[data-cancel]').addEventListener('click', () => close());
        back.querySelector('[data-take]').addEventListener('click', () => {
          const map = {};
          back.querySelectorAll('[data-field]').forEach((s) => { if (s.value !== '') map[s.dataset.field] = Number(s.value); });
          if (!('name' in map) || !('qty' in map)) {
            const err = back.querySelector('.sc-err');
            err.textContent = 'A medicine column and a quantity column are needed.';
            err.hidden = false;
            return;
          }
          chosen = { head, map };
          close();
        });
      }, () => resolve(chosen));
    });
  }

  async function readSheet(meds) {
    const file = await pickFile(ACCEPT.sheet);
    if (!file) return null;
    let rows;
    try {
      if (/\.xlsx$/i.test(file.name || '')) rows = await Export.readXlsx(new Uint8Array(await file.arrayBuffer()));
      else rows = parseDelimited(await file.text());
    } catch (e) {
      throw new Error(`Could not read that file — ${text(e && e.message ? e.message : e)}`);
    }
    const way = await askSheetWay(file.name);
    if (!way) return null;
    if (way === 'ai') return readSheetWithAi(rows, meds);
    const guess = mapColumns(rows);
    if (!guess) throw new Error(NO_TABLE);
    const choice = await askMapping(rows, guess);
    if (!choice) return null;
    const read = linesFromSheet(rows, meds, choice);
    return resolveItems(read, meds);
  }

  return {
    run, resolveItems, lineFromItem, misread, productBody, match, near, canon, bare, remember, remembered, forget,
    askLinks, pickMed, listKey, fromList, fillFromList, defaultFix, schemePct, discPct, normExpiry, normDate,
    primaryOf, packCount, unitFromName, categoryFromName, looseFor, unitsFor, unitsOn, withUnits,
    PRIMARY_UNITS, SECONDARY_UNITS, UNIT_OF, FORMS, FORM_TOKENS, HEAD, HEAD_LABEL,
    mapColumns, linesFromSheet, askMapping, parseDelimited, sheetParts, readSheetWithAi, askSheetWay, overlay,
  };
})();
