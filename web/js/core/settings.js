// The shop's choices: how a bill is made, taxed, laid out and printed, and who
// the shop is on paper. Kept in local storage and mirrored whole into the
// server's application data of the business in use; this computer's copy is
// the authority once it has saved anything, so a pull never overwrites typing.
const Settings = (() => {
  const RECORD = 'ph_settings';
  const UNSENT = 'ph_settings_unsent';
  const PROFILE_SYNCED = 'ph_profile_synced_v1';
  const OLD_SKIN = 'ph_skin';
  const SEND_PAUSE_MS = 1500;
  const ASSISTANT_KEYS_KEPT = 200;

  const SLIP_LINES = ['slipLogo', 'slipAddress', 'slipPhone', 'slipGstin', 'slipDl',
    'slipTitle', 'slipDate', 'slipCustomer', 'slipPayment', 'slipCount'];

  const DEFAULTS = {
    // The shop on paper
    shopName: '', address: '', phone: '', gstin: '', drugLicense: '', shopLogo: '',
    stateCode: '', tagline: '', slogan: '', unitOf: '', email: '', website: '',
    // What this counter is
    bizType: 'retail',
    // Wholesale
    wholesaleRule: 'mrp', wholesaleOff: 20, wholesaleUp: 10, wholesaleWarnCost: true,
    tradeExGst: true, ptrOn: 'auto', ptrPct: 20, ptsOn: 'ptr', ptsPct: 10, dispOn: '', dispPct: 0,
    creditDays: 30, printBuyerDl: true, printTransport: true, printDeclaration: true,
    declaration: '', printBank: false, bankName: '', bankAccount: '', bankIfsc: '',
    upiId: '', printUpiQr: false,
    // Transaction
    roundOff: true, roundMode: 'nearest', roundTo: 1, cashDefault: true, billDiscount: true,
    loyaltyOn: true, loyaltyPer: 100, loyaltyValue: 1, loyaltyMin: 0, showCost: false,
    confirmClear: true,
    // Taxes and GST
    gstScheme: '', compositionRate: 1, purchaseRateIncl: false, gstEnabled: true,
    priceIncludesTax: true, interState: false,
    // How the bill looks
    invTemplate: 'classic', invFestival: '', invGreeting: '', invTemplateBeforeRoll: '',
    dmCols: 'auto', dmPage: '12', dmQuality: 'draft', dmBold: true, dmTop: '1', dmRight: '4',
    invAccent: '#0f766e', invText: '#111111', invTitle: 'TAX INVOICE', invLogo: '',
    invLandscape: false, invFullPage: true, invCopies: '1', invCopiesOnePage: true,
    invCopyLabels: true, invScale: 100, invShopBlock: true, invZebra: true, invTime: 'auto',
    invWords: true, printOldBalance: true, chargesOn: false, billCharges: '',
    invPharmacist: true, printPatient: true,
    ...Object.fromEntries(SLIP_LINES.map((k) => [k, true])),
    returnDays: 7, invLabels: {}, invHeader: null, invStyles: {},
    // Print
    paper: 'a4', printBatch: true, printMrp: true, printRate: true, printNetRate: 'gst',
    printHsn: false, printRack: false, printMfr: true, printSchedule: false, printSalt: false,
    lineDiscAs: 'typed', headQr: '', headQrLink: '', headQrCaption: '', playUrl: '',
    printSaved: true, printSku: false, printScheme: false, printLineDisc: false,
    printGstCols: false, invAutoWide: true, printTaxSummary: true, printSignature: true,
    invSignature: '', printDoctor: true, terms: '', autoPrint: false, voucherPrint: 'ask',
    // Medicine
    lowDefault: 5, expiryMonths: 3, minInwardMonths: 0, rxWarn: true, saltMode: false,
    blockExpired: true, medImages: true,
    // Billing
    skin: 'voucher', showKeys: true, billFree: true, billDiscPct: true,
  };
  const deepFreeze = (o) => {
    if (o && typeof o === 'object') { Object.values(o).forEach(deepFreeze); Object.freeze(o); }
    return o;
  };
  deepFreeze(DEFAULTS);
  const DEFAULT_KEYS = Object.keys(DEFAULTS);
  const isDefaultKey = (k) => Object.prototype.hasOwnProperty.call(DEFAULTS, k);

  const PROFILE_KEYS = ['shopName', 'address', 'phone', 'email', 'gstin', 'drugLicense',
    'shopLogo', 'invLogo'];
  const STOCKIST_COLUMNS = ['printHsn', 'printBatch', 'printMrp', 'printRate', 'printLineDisc'];

  // ---- Captions and the letterhead layout of the printed bill.
  const LABELS = deepFreeze({
    title: 'TAX INVOICE', billNo: 'Bill No.', date: 'Date', payment: 'Payment',
    doctor: 'Dr.', sr: '#', item: 'Medicine', sku: 'Code', hsn: 'HSN', batch: 'Batch',
    expiry: 'Expiry', qty: 'Qty', mrp: 'MRP', rate: 'Rate', amount: 'Amount',
    taxable: 'Taxable', subtotal: 'Subtotal', cgst: 'CGST', sgst: 'SGST', igst: 'IGST',
    discount: 'Discount', roundOff: 'Round off', total: 'Total', grossTotal: 'Total amount',
    totalGst: 'Total GST', grossAmt: 'Gross amount', itemDisc: 'Item discount', taxRate: 'GST',
    signedFor: 'for', patientName: 'Patient Name', regNo: 'Reg. No.', ageSex: 'Age / Sex',
    phone: 'Phone', address: 'Address', doctor2: 'Dr. Name 2', doctorAddr: 'Dr. Address',
    paid: 'Paid Amount', balance: 'Balance Amount',
    receivedWith: 'Received with thanks an amount of', days: 'days',
    gstIncluded: 'GST is included in the total amount.',
    returnPolicy: 'Medicines can be returned only within',
    pharmacist: 'Pharmacist', billTo: 'Bill to', gstinOf: 'GSTIN', dlOf: 'D.L. No.',
    stateOf: 'State', emailOf: 'Email', webOf: 'Web', saved: 'YOU SAVED', off: 'OFF',
    free: 'Free', discPct: 'Disc %', pack: 'Pack', lineDisc: 'Disc', lineGst: 'GST',
    transporter: 'Transporter', lrNo: 'LR / GR No.', vehicle: 'Vehicle', cases: 'Cases',
    eway: 'E-way bill', dueDate: 'Due date', terms: 'Terms', bank: 'Bank',
    account: 'A/c No.', ifsc: 'IFSC',
    declaration: 'Certified that the drugs sold are stored under the conditions prescribed ' +
      'and that they are not for resale below the printed price.',
  });
  const BLOCK_NAMES = deepFreeze({
    logo: 'Logo', shop: 'Business name & address', title: 'Heading',
    meta: 'Bill number & date', party: 'Patient / party',
  });
  const ZONES = ['left', 'center', 'right'];
  const defaultHeader = () => ({ left: ['logo', 'shop'], center: ['title', 'meta'], right: ['party'] });

  // ---- Neighbours, each optional: a top-level const of another script is not a
  // property of the window, so each is looked up by name.
  const api = () => (typeof API !== 'undefined' ? API : null);
  const companies = () => (typeof Companies !== 'undefined' ? Companies : null);
  function dataKey() {
    const c = companies();
    if (c && typeof c.dataKey === 'function') {
      try { const k = c.dataKey(RECORD); if (k) return String(k); } catch { /* the first business */ }
    }
    return RECORD;
  }
  function onPrimary() {
    const c = companies();
    if (!c || c.onPrimary === undefined) return true;
    try { return typeof c.onPrimary === 'function' ? c.onPrimary() !== false : c.onPrimary !== false; } catch { return true; }
  }
  function account() {
    const a = api();
    try { const u = a && a.user && a.user.get(); return u && typeof u === 'object' ? u : null; } catch { return null; }
  }
  const isStaff = () => { const u = account(); return !!u && u.role === 'staff'; };

  // Local storage that never throws: a full or locked store is not a failed setting.
  const store = {
    get(k) { try { return globalThis.localStorage.getItem(k); } catch { return null; } },
    set(k, v) { try { globalThis.localStorage.setItem(k, v); } catch { /* kept in memory */ } },
    del(k) { try { globalThis.localStorage.removeItem(k); } catch { /* ignored */ } },
  };

  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const text = (v) => (v == null ? '' : String(v)).trim();

  // The record exactly as stored, without defaults under it.
  function stored() {
    const raw = store.get(RECORD);
    if (!raw) return {};
    try { const v = JSON.parse(raw); return isObject(v) ? v : {}; } catch { return {}; }
  }
  function build() {
    const own = stored();
    // An older build kept the billing look alone; carry it in once, without
    // writing the defaults (that would count as this computer having chosen them).
    if (own.skin === undefined) {
      const old = store.get(OLD_SKIN);
      if (old) { own.skin = old; store.set(RECORD, JSON.stringify(own)); }
    }
    return Object.assign(clone(DEFAULTS), own);
  }

  let rec = build();
  let overrides = [];            // peek's stack, innermost last
  const watchers = [];
  let sendTimer = null;
  let sendFor = '';              // the business key the pending send was made in
  let profileTimer = null;
  let frozen = false;
  let pulled = false;
  let pulling = null;
  let changes = 0;               // bumped by every change, so a send knows whether it carried the latest
  let logosCleared = false;

  const save = () => store.set(RECORD, JSON.stringify(rec));
  function tell(key, value) {
    for (const w of watchers.slice()) {
      try { if (key === '*') w('*'); else w(key, value); } catch (e) { console.error(e); }
    }
  }
  const stamp = (key, now) => {
    if (!isObject(rec._keyAt)) rec._keyAt = {};
    rec._keyAt[key] = now;
  };

  // ---- Reading.
  function get(key) {
    for (let i = overrides.length - 1; i >= 0; i--) {
      if (Object.prototype.hasOwnProperty.call(overrides[i], key)) return overrides[i][key];
    }
    return rec[key];
  }
  function peek(values, fn) {
    overrides.push(Object.assign({}, values));
    try { return fn(); } finally { overrides.pop(); }
  }
  const all = () => clone(rec);
  function onChange(fn) { if (typeof fn === 'function') watchers.push(fn); }

  // ---- Writing.
  function set(key, value) {
    const now = Date.now();
    rec[key] = value;
    let switchedTo = null;
    const switchedOn = [];

    if (key === 'paper') {
      const roll = String(value == null ? '' : value).startsWith('thermal');
      if (roll && rec.invTemplate !== 'roll') {
        rec.invTemplateBeforeRoll = rec.invTemplate;
        rec.invTemplate = 'roll';
        switchedTo = 'roll';
      } else if (!roll && rec.invTemplate === 'roll') {
        rec.invTemplate = rec.invTemplateBeforeRoll || 'classic';
        rec.invTemplateBeforeRoll = '';
        switchedTo = rec.invTemplate;
      }
    }
    if (key === 'invTemplate' && value === 'stockist') {
      for (const col of STOCKIST_COLUMNS) {
        if (rec[col] !== true) { rec[col] = true; switchedOn.push(col); }
      }
    }

    stamp(key, now);
    if (switchedTo) { stamp('invTemplate', now); stamp('invTemplateBeforeRoll', now); }
    switchedOn.forEach((col) => stamp(col, now));
    changes++;
    save();
    scheduleSend();
    if (PROFILE_KEYS.includes(key)) {
      if (key === 'shopLogo' || key === 'invLogo') logosCleared = !text(rec.shopLogo) && !text(rec.invLogo);
      scheduleProfile();
    }
    tell(key, value);
    if (switchedTo) tell('invTemplate', rec.invTemplate);
    switchedOn.forEach((col) => tell(col, true));
    return switchedTo;
  }

  // ---- The record up to the server.
  const appPath = (key) => '/appdata/' + encodeURIComponent(key);

  function scheduleSend() {
    if (frozen) return;
    // Marked at once: a program closed inside the pause still sends at its next start.
    sendFor = dataKey();
    store.set(UNSENT, sendFor);
    if (sendTimer) clearTimeout(sendTimer);
    sendTimer = setTimeout(() => {
      sendTimer = null;
      // Made in another business: it stays marked for that one.
      if (dataKey() === sendFor) sendNow().catch(() => {});
    }, SEND_PAUSE_MS);
  }

  async function sendNow() {
    if (frozen) return false;
    const a = api();
    if (!a) return false;
    const key = dataKey();
    try {
      const got = await a.request(appPath(key));
      if (!frozen && dataKey() === key && got && isObject(got.data)) takeAssistant(got.data, false);
    } catch { /* the send goes on without the assistant's changes */ }
    // A business switch while the copy was read: this record is not that business's.
    if (frozen || dataKey() !== key) return false;
    const carried = changes;
    try {
      await a.request(appPath(key), { method: 'PUT', body: { data: clone(rec) }, noHold: true });
    } catch {
      store.set(UNSENT, key);
      return false;
    }
    // A change made while this was on its way keeps the mark until it goes up too.
    if (store.get(UNSENT) === key && carried === changes) store.del(UNSENT);
    return true;
  }

  function sendUnsent() {
    if (frozen || store.get(UNSENT) !== dataKey()) return Promise.resolve(false);
    return sendNow().catch(() => false);
  }

  // ---- An outside assistant's changes, written into the server's copy.
  function timeOf(v) {
    if (typeof v === 'number') return v;
    if (typeof v !== 'string' || !v.trim()) return 0;
    const n = Number(v);
    if (Number.isFinite(n)) return n;
    const d = Date.parse(v);
    return Number.isFinite(d) ? d : 0;
  }
  function takeAssistant(copy, quiet) {
    const at = timeOf(copy._claudeAt);
    if (!(at > timeOf(rec._claudeSeen)) || !Array.isArray(copy._claudeKeys)) return false;
    const keyAt = isObject(rec._keyAt) ? rec._keyAt : {};
    let taken = false;
    for (const k of copy._claudeKeys) {
      if (typeof k !== 'string' || !isDefaultKey(k) || copy[k] === undefined) continue;
      if (timeOf(keyAt[k]) > at) continue;    // this computer changed it since
      if (same(rec[k], copy[k])) continue;
      rec[k] = clone(copy[k]);
      taken = true;
    }
    rec._claudeSeen = copy._claudeAt;
    rec._claudeAt = copy._claudeAt;
    rec._claudeKeys = copy._claudeKeys.slice(0, ASSISTANT_KEYS_KEPT);
    save();
    if (taken && !quiet) tell('*');
    return taken;
  }

  // ---- The server's copy at sign-in.
  function pull() {
    if (pulled) return Promise.resolve(false);
    if (pulling) return pulling;
    pulling = (async () => {
      sendUnsent();
      const a = api();
      if (!a) return false;
      const key = dataKey();
      let got;
      try { got = await a.request(appPath(key)); } catch { return false; }
      pulled = true;
      const copy = got && got.data;
      if (!isObject(copy) || frozen || dataKey() !== key) return false;
      const own = stored();    // before the assistant's merge saves the whole record
      let changed = takeAssistant(copy, true);
      for (const k of DEFAULT_KEYS) {
        if (own[k] === undefined && copy[k] !== undefined && !same(rec[k], copy[k])) {
          rec[k] = clone(copy[k]);
          changed = true;
        }
      }
      if (changed) { save(); tell('*'); }
      return changed;
    })().finally(() => { pulling = null; });
    return pulling;
  }

  // ---- The account's profile, shared with the shop's other devices.
  function bareLogo(v) {
    const s = text(v);
    if (!s.startsWith('data:')) return s;
    const comma = s.indexOf(',');
    return comma < 0 ? '' : s.slice(comma + 1);
  }
  function profileBody() {
    const body = {};
    const put = (field, v) => { const t = text(v); if (t) body[field] = t; };
    put('shopName', rec.shopName);
    put('address', rec.address);
    put('invoicePhone', rec.phone);
    put('invoiceEmail', rec.email);
    put('gstin', text(rec.gstin).toUpperCase());
    put('drugLicense', rec.drugLicense);
    const logo = bareLogo(rec.invLogo) || bareLogo(rec.shopLogo);
    if (logo) body.shopLogo = logo;
    else if (logosCleared) body.shopLogo = '';
    return body;
  }
  function refusedFields(e) {
    const b = e && e.body;
    if (!b || typeof b !== 'object') return [];
    if (Array.isArray(b.fields)) return b.fields.map(String);
    if (Array.isArray(b.errors)) return b.errors.filter((x) => x && x.field).map((x) => String(x.field));
    return [];
  }
  // True when the profile took what this computer knows (nothing to say counts).
  async function sendProfile() {
    if (frozen || isStaff()) return false;
    const a = api();
    if (!a) return false;
    let body = profileBody();
    if (!Object.keys(body).length) return true;
    const put = (b) => a.request('/profile', { method: 'PUT', body: b, noHold: true });
    try {
      await put(body);
    } catch (e) {
      // One bad box must not keep the rest off the shop's other devices.
      const refused = refusedFields(e);
      if (!refused.length || frozen) return false;
      body = Object.fromEntries(Object.entries(body).filter(([k]) => !refused.includes(k)));
      if (!Object.keys(body).length) return false;
      try { await put(body); } catch { return false; }
    }
    if ('shopLogo' in body && body.shopLogo === '') logosCleared = false;
    return true;
  }
  function scheduleProfile() {
    if (frozen) return;
    if (profileTimer) clearTimeout(profileTimer);
    profileTimer = setTimeout(() => { profileTimer = null; sendProfile().catch(() => {}); }, SEND_PAUSE_MS);
  }

  async function pullProfile() {
    if (frozen) return false;
    const a = api();
    if (!a) return false;
    if (store.get(PROFILE_SYNCED) !== '1') {
      if (isStaff()) return false;
      if (await sendProfile()) store.set(PROFILE_SYNCED, '1');
      return false;
    }
    let got;
    try { got = await a.request('/profile'); } catch { return false; }
    const p = got && (isObject(got.profile) ? got.profile : isObject(got.user) ? got.user : null);
    if (!p || frozen) return false;
    let changed = false;
    const take = (key, field) => {
      const v = text(p[field]);
      if (v && v !== text(rec[key])) { rec[key] = v; changed = true; }
    };
    take('shopName', 'shopName');
    take('address', 'address');
    take('phone', 'invoicePhone');
    take('email', 'invoiceEmail');
    take('gstin', 'gstin');
    take('drugLicense', 'drugLicense');
    const logo = bareLogo(p.shopLogo);
    if (logo && logo !== (bareLogo(rec.invLogo) || bareLogo(rec.shopLogo))) {
      const url = (logo.startsWith('/9j/') ? 'data:image/jpeg;base64,' : 'data:image/png;base64,') + logo;
      if (text(rec.invLogo)) rec.invLogo = url; else rec.shopLogo = url;
      changed = true;
    }
    if (changed) { changes++; save(); scheduleSend(); tell('*'); }
    return changed;
  }

  // ---- Whole-record moves.
  function cancelSends() {
    if (sendTimer) { clearTimeout(sendTimer); sendTimer = null; }
    if (profileTimer) { clearTimeout(profileTimer); profileTimer = null; }
  }
  function reload() {
    cancelSends();
    rec = build();
    pulled = false;
    tell('*');
  }
  function reset() {
    const seen = rec._claudeSeen;
    const now = Date.now();
    rec = clone(DEFAULTS);
    if (seen !== undefined) rec._claudeSeen = seen;
    rec._keyAt = Object.fromEntries(DEFAULT_KEYS.map((k) => [k, now]));
    changes++;
    save();
    scheduleSend();
    tell('*');
  }
  function freeze() {
    frozen = true;
    cancelSends();
  }

  // ---- Derived answers.
  const stateOf = (gstin, code) => (text(code) ? text(code).slice(0, 2) : text(gstin).slice(0, 2));

  function shop() {
    // The account's details only in the login's first business: a second firm
    // printing the first one's name or GSTIN is worse than a blank.
    const u = (onPrimary() && account()) || {};
    const typed = (k) => text(get(k));
    const acct = (...names) => { for (const n of names) { const v = text(u[n]); if (v) return v; } return ''; };
    const gstin = typed('gstin') || acct('gstin');
    return {
      shopName: typed('shopName') || acct('shopName', 'businessName', 'name'),
      logo: typed('shopLogo'),
      address: typed('address') || acct('address'),
      phone: typed('phone') || acct('phone'),
      gstin,
      website: typed('website') || acct('website'),
      drugLicense: typed('drugLicense') || acct('drugLicense', 'dlNo'),
      stateCode: stateOf(gstin, get('stateCode')),
      email: typed('email') || acct('invoiceEmail', 'email'),
      tagline: typed('tagline'),
      slogan: typed('slogan'),
      unitOf: typed('unitOf'),
    };
  }

  function tax() {
    const s = get('gstScheme');
    const chosen = s === 'regular' || s === 'composition' || s === 'unregistered' ? s : '';
    const claims = chosen === 'regular' || (!chosen && shop().gstin.length >= 15);
    return {
      chosen,
      claims,
      scheme: chosen || (claims ? 'regular' : ''),
      collects: chosen !== 'composition' && chosen !== 'unregistered',
      levyPct: chosen === 'composition' ? Math.max(0, Number(get('compositionRate')) || 0) : 0,
    };
  }

  // ---- Captions.
  function label(key) {
    if (key === 'title') { const t = get('invTitle'); return t == null ? '' : String(t); }
    const own = get('invLabels');
    const v = isObject(own) ? own[key] : undefined;
    if (typeof v === 'string' && v !== '') return v;
    return Object.prototype.hasOwnProperty.call(LABELS, key) ? LABELS[key] : String(key);
  }
  function setLabel(key, words) {
    const t = String(words == null ? '' : words).replace(/\s+/g, ' ').trim();
    if (key === 'title') return set('invTitle', t);
    const own = isObject(rec.invLabels) ? clone(rec.invLabels) : {};
    if (!t || t === LABELS[key]) delete own[key];
    else own[key] = t;
    return set('invLabels', own);
  }

  // ---- The letterhead layout.
  function header() {
    const h = get('invHeader');
    if (!isObject(h) || !Array.isArray(h.left)) return defaultHeader();
    const zones = {};
    for (const z of ZONES) zones[z] = Array.isArray(h[z]) ? h[z].filter((b) => typeof b === 'string') : [];
    // A block lost to a half-finished drag must not vanish off the bill.
    const placed = new Set([...zones.left, ...zones.center, ...zones.right]);
    for (const b of Object.keys(BLOCK_NAMES)) if (!placed.has(b)) zones.right.push(b);
    return zones;
  }
  function moveBlock(block, zone, position) {
    if (!ZONES.includes(zone)) {
      throw new Error(`"${zone}" is not a place on the letterhead; it is left, center or right.`);
    }
    const zones = header();
    for (const z of ZONES) zones[z] = zones[z].filter((b) => b !== block);
    const list = zones[zone];
    const at = Number(position);
    if (position == null || !Number.isFinite(at) || at < 0 || at > list.length) list.push(block);
    else list.splice(Math.floor(at), 0, block);
    return set('invHeader', zones);
  }

  // ---- Restyled pieces.
  function styleOf(key) {
    const styles = get('invStyles');
    const entry = isObject(styles) ? styles[key] : null;
    return isObject(entry) ? clone(entry) : {};
  }
  function setStyle(key, patch) {
    const styles = isObject(rec.invStyles) ? clone(rec.invStyles) : {};
    const entry = Object.assign({}, isObject(styles[key]) ? styles[key] : {}, patch || {});
    for (const [f, v] of Object.entries(entry)) {
      // Bold is only ever stored as on; everything else normal is simply absent.
      if (v == null || v === '' || (f === 'bold' && v !== true)) delete entry[f];
    }
    if (Object.keys(entry).length) styles[key] = entry;
    else delete styles[key];
    return set('invStyles', styles);
  }
  function clearStyles() {
    set('invStyles', {});
    set('invHeader', null);
  }


  // ---- The settings screen: every field, in the words the shop reads.
  const o = (...pairs) => pairs.map(([value, caption, note]) => (note ? { value, caption, note } : { value, caption }));
  const f = (type, label, more = {}) => Object.assign({ type, label }, more);
  const isDot = (r) => r.invTemplate === 'dotmatrix';
  const dotWhen = { when: isDot, whenKey: 'invTemplate' };
  const FORMULA = { mrpx: 'MRP without GST, less %', mrp: 'MRP less %', cost: 'Cost plus %', empty: 'No formula — typed by hand', ptr: 'PTR less %' };
  const formula = (...ids) => ids.map((id) => ({ value: id === 'empty' ? '' : id, caption: FORMULA[id] }));
  const CARDS = o(
    ['classic', 'Classic', 'Ruled and plain — what most shops print'],
    ['modern', 'Modern', 'A coloured band across the top, no outer frame'],
    ['bold', 'Bold', 'Big shop name, heavy rules, easy to read across a counter'],
    ['compact', 'Compact', 'Tight rows, for a bill with thirty lines on it'],
    ['elegant', 'Elegant', 'Serif, centred heading, hairline rules'],
    ['hospital', 'Hospital', 'Boxed and ruled, with the patient block — what a hospital pharmacy prints'],
    ['colour', 'Colour', 'A designed bill: coloured header panel and table band'],
    ['billbook', 'Bill book', 'The carbon book off the counter — boxed head, ruled lines, room to sign'],
    ['sheet', 'Spreadsheet', 'Every cell ruled, like a printed worksheet'],
    ['ledger', 'Hairline', 'Wide margins and hairline rules, the way a ledger page is set'],
    ['taxledger', 'Ledger', 'One ruled box, the way an accounts package prints a tax invoice: goods before tax, the discount and the tax under them, the HSN table'],
    ['roll', 'Roll', 'The thermal slip, on any paper — centred, monospaced, dashed rules'],
    ['memo', 'Cash memo', 'The pre-printed book: coloured rules, CASH MEMO corner, signatory line'],
    ['mark', 'Watermark', 'A tinted page, the way a printed bill book comes'],
    ['stmt', 'Statement', 'Serif and ruled down only — what a hospital or an insurer is given'],
    ['distributor', 'Distributor', "The wholesaler's GST invoice: three boxed heads, every cell ruled, rate-wise tax and a totals box"],
    ['trade', 'Trade sheet', "The distributor's sheet, YOURS to change: the same boxed heads and ruled grid, but every column, the logo, the salt and the discount follow the settings below"],
    ['branded', 'Branded', 'Your logo, tagline and slogan across the top with phone, email, website and address on icons, a square to scan and the Google Play badge; a YOU SAVED sticker at the foot'],
    ['stockist', 'Stockist', "A stockist's GST invoice: the two parties side by side; Sn, Qty, Pack, Product, Batch, Exp, HSN, MRP, Rate, Dis, SGST, CGST, Amount and the net rate; a GST class table and the totals box. Choosing it switches on the HSN, batch, MRP, rate and discount columns — each can be switched off again"],
    ['dotmatrix', 'Dot matrix', 'Text for a dot matrix printer on continuous paper (TVS, Epson LX): fast and black, 80, 96 or 136 letters a line, each bill at the top of a page. Every column follows the settings'],
  );
  const SLIP_LABELS = ['Logo at the top of the slip', 'Address under the shop name', 'Phone number', 'GSTIN',
    'Drug licence number', 'The heading — TAX INVOICE, CASH MEMO', 'Date line', 'Patient or firm block on the slip',
    'Payment mode — CASH, UPI, UDHAAR', 'Items · Qty line above the totals'];

  const FIELDS = deepFreeze({
    shopLogo: f('logo', 'Logo', { hint: 'Used on the bill, in the sidebar and on the dashboard' }),
    shopName: f('text', 'Trading name', { hint: 'As it should read at the head of the bill. Blank uses the name on the account' }),
    address: f('area', 'Registered address'),
    phone: f('text', 'Contact number'),
    email: f('text', 'Email on the bill', { hint: "Printed under the address on every bill. Blank uses the account's" }),
    website: f('text', 'Website'),
    tagline: f('text', 'Tagline'),
    slogan: f('text', 'Slogan'),
    unitOf: f('text', 'Company line'),
    gstin: f('text', 'GSTIN', { hint: '15 characters, as issued' }),
    stateCode: f('text', 'State code', { hint: 'The first two digits of your GSTIN. Decides CGST+SGST or IGST on every bill' }),
    drugLicense: f('text', 'Drug licence no. (D.L. No.)', { hint: 'Both numbers if the premises holds two — printed on every bill, as the Rules require' }),
    bizType: f('select', 'What this counter does', { options: o(['retail', 'Retail pharmacy — bills a patient'],
      ['wholesale', 'Wholesale / distribution — bills a firm'], ['both', 'Both — choose on each bill']) }),
    wholesaleRule: f('select', 'Trade rate for a firm', { hint: 'Used when neither the batch nor the medicine carries its own trade rate',
      options: o(['mrp', 'Same as retail — bill at MRP'], ['discount', 'A percentage off MRP'], ['margin', 'A percentage over cost']) }),
    wholesaleOff: f('number', 'Off MRP', { min: 0, max: 90, hint: 'Per cent. 20 means a firm pays 80% of MRP' }),
    wholesaleUp: f('number', 'Over cost', { min: 0, max: 200, hint: 'Per cent. 10 means a firm pays cost plus a tenth' }),
    tradeExGst: f('check', 'PTR, PTS and DISP are before GST'),
    ptrOn: f('select', 'PTR worked out as', { hint: 'Fills the PTR box on each purchase line and batch. 120 MRP, 5% GST, less 20% = 91.43',
      options: [{ value: 'auto', caption: 'As the trade rate rule above' }, ...formula('mrpx', 'mrp', 'cost', 'empty')] }),
    ptsOn: f('select', 'PTS worked out as', { options: formula('ptr', 'mrpx', 'mrp', 'cost', 'empty') }),
    dispOn: f('select', 'DISP worked out as', { options: formula('empty', 'mrp', 'mrpx', 'ptr', 'cost') }),
    ptrPct: f('number', 'PTR %', { min: 0, max: 99 }),
    ptsPct: f('number', 'PTS %', { min: 0, max: 99 }),
    dispPct: f('number', 'DISP %', { min: 0, max: 99 }),
    wholesaleWarnCost: f('check', 'Warn when a trade rate is below cost'),
    creditDays: f('number', 'Credit days', { min: 0, max: 180 }),
    printBuyerDl: f('check', "Buyer's drug licence on the bill"),
    printTransport: f('check', 'Transport and e-way bill lines'),
    printDeclaration: f('check', 'Storage declaration'),
    declaration: f('area', 'Declaration wording', { when: 'printDeclaration', hint: 'Blank prints the usual one' }),
    printBank: f('check', 'Print bank details on the bill'),
    bankName: f('text', 'Bank and branch', { when: 'printBank' }),
    bankAccount: f('text', 'Account number', { when: 'printBank' }),
    bankIfsc: f('text', 'IFSC', { when: 'printBank' }),
    upiId: f('text', 'UPI ID', { hint: 'Like shopname@okaxis or 98xxxxxx10@ybl — without one, no scan-to-pay square is drawn' }),
    printUpiQr: f('check', 'Print a scan-to-pay QR on the bill', { when: 'upiId' }),
    headQr: f('select', 'Square in the letterhead', { options: o(['', 'None'], ['website', 'Website'], ['play', 'Play Store app'],
      ['upi', 'UPI — scan to pay (no amount)'], ['custom', 'A link of my own']) }),
    headQrLink: f('text', 'Link for the square', { when: 'headQr' }),
    headQrCaption: f('text', 'Words under the square', { when: 'headQr' }),
    playUrl: f('text', 'Play Store link'),
    printSaved: f('check', '"You saved" sticker'),
    roundOff: f('check', 'Round off total'),
    roundMode: f('select', 'Round', { when: 'roundOff', options: o(['nearest', 'Nearest'], ['up', 'Up'], ['down', 'Down']) }),
    roundTo: f('select', 'To', { when: 'roundOff', numeric: true, options: o([1, '1'], [5, '5'], [10, '10']) }),
    cashDefault: f('check', 'Cash sale by default', { hint: 'A new bill starts as CASH' }),
    billDiscount: f('check', 'Discount on the whole bill'),
    loyaltyOn: f('check', 'Give loyalty points'),
    loyaltyPer: f('number', 'One point for every ₹', { min: 1, max: 100000, hint: '100 means a ₹1,250 bill earns 12 points' }),
    loyaltyValue: f('number', 'One point is worth ₹', { min: 0.01, max: 1000, step: 0.01 }),
    loyaltyMin: f('number', 'Fewest points that can be used at once', { min: 0, max: 100000, hint: 'Zero means any number' }),
    showCost: f('check', 'Show purchase price while billing', { hint: 'In the search list, for you — never on the bill' }),
    confirmClear: f('check', 'Ask before clearing a bill'),
    gstScheme: f('select', 'GST registration', { options: o(['', 'Not chosen — a GSTIN on file counts as Regular'],
      ['regular', 'Regular — GST claimed back, Tax Invoice'], ['composition', 'Composition — Bill of Supply, no GST on bills'],
      ['unregistered', 'Not registered — no GST on bills']) }),
    compositionRate: f('number', 'Composition rate, % of turnover', { min: 0, max: 10, step: 0.01,
      when: (r) => r.gstScheme === 'composition', whenKey: 'gstScheme' }),
    purchaseRateIncl: f('check', 'Purchase rates are typed with GST'),
    gstEnabled: f('check', 'Enable GST', { hint: 'Off hides tax everywhere, including the printed bill' }),
    priceIncludesTax: f('check', 'Prices include GST', { hint: 'MRP normally does' }),
    interState: f('check', 'Inter-state sale (IGST)', { hint: 'One tax line instead of CGST + SGST' }),
    invTemplate: f('cards', 'Template', { options: CARDS }),
    dmCols: f('select', 'Dot matrix: letters a line', { ...dotWhen, options: o(['auto', 'Auto — 80, 96 or 136, as the columns need'],
      ['80', '80 — normal letters (10 an inch)'], ['96', '96 — smaller letters (12 an inch)'],
      ['136', '136 — small letters, room for every column (17 an inch)']) }),
    dmPage: f('select', 'Dot matrix: paper', { ...dotWhen, options: o(['12', '12-inch continuous (10 × 12)'],
      ['11', '11-inch continuous (9.5 × 11)'], ['a4', 'A4 sheet'], ['6', 'Half page — 6 inch (half of 12)'],
      ['5.5', 'Half page — 5.5 inch (half of 11)'], ['cont', 'No pages — one long bill, then torn off']) }),
    dmQuality: f('select', 'Dot matrix: print quality', { ...dotWhen, options: o(['draft', 'Draft — fastest'], ['nlq', 'Letter quality — darker, slower']) }),
    dmBold: f('check', 'Dot matrix: big bold shop name and bold total', dotWhen),
    dmTop: f('select', 'Dot matrix: blank lines at the top of each page', { ...dotWhen, options: o(['0', 'None'], ['1', '1'], ['2', '2'], ['3', '3'], ['4', '4']) }),
    dmRight: f('select', 'Dot matrix: room at the right edge', { ...dotWhen, options: o(['0', 'None — the full 8-inch line'],
      ['2', '2 letters (0.2 inch)'], ['4', '4 letters (0.4 inch)'], ['6', '6 letters (0.6 inch)'], ['8', '8 letters (0.8 inch)'],
      ['10', '10 letters (1 inch)'], ['14', '14 letters (1.4 inch)']) }),
    invFestival: f('select', 'Festival', { hint: 'A border and a greeting — the template underneath does not change',
      options: o(['', "None — the shop's own colours"], ['diwali', 'Diwali'], ['holi', 'Holi'], ['eid', 'Eid'], ['christmas', 'Christmas'],
        ['newyear', 'New year'], ['independence', 'Independence Day']) }),
    invGreeting: f('text', 'Greeting', { when: 'invFestival' }),
    invAccent: f('color', 'Accent colour'),
    invText: f('color', 'Text colour'),
    invTitle: f('text', 'Heading', { hint: 'e.g. TAX INVOICE, CASH MEMO — or leave blank' }),
    invLabels: f('labels', 'Wording, size and colour'),
    invHeader: f('header', 'Letterhead'),
    invStyles: f('styles', 'Restyled pieces'),
    invLogo: f('logo', 'Logo', { hint: 'Only if the bill needs a different one — otherwise it uses the shop logo from Business details' }),
    invSignature: f('sign', 'Signature', { hint: 'Printed above the signature line. Draw it here, or upload a scan' }),
    purNumbering: f('purchaseNumbering', 'Purchase number', { hint: "The shop's own serial on every purchase, beside the distributor's bill number. Only the owner can change it." }),
    invNumbering: f('numbering', 'Bill number', { hint: 'The series this shop bills under. Only the owner can change it.' }),
    invFullPage: f('check', 'Run the bill to the foot of the page'),
    invLandscape: f('check', 'Landscape'),
    invScale: f('range', 'Text size', { min: 80, max: 130, step: 5, suffix: '%' }),
    invCopies: f('select', 'Copies of each bill', { options: o(['1', 'One'], ['2', 'Two — original and duplicate'], ['3', 'Three — original, duplicate, triplicate']) }),
    invCopiesOnePage: f('check', 'Two copies on one sheet, with a line to cut along'),
    invCopyLabels: f('check', 'Mark each copy — ORIGINAL FOR RECIPIENT, DUPLICATE, TRIPLICATE'),
    invShopBlock: f('check', 'Business name and address block'),
    invWords: f('check', 'Amount in words'),
    chargesOn: f('check', 'Charges on a bill (delivery, packing)'),
    billCharges: f('text', 'Usual charges on every new bill', { hint: 'Name and amount, a comma between — Delivery 30, Packing 10. A figure typed on a bill wins; 0 waives it' }),
    printOldBalance: f('check', 'Previous balance on the bill'),
    invPharmacist: f('check', 'Pharmacist signature line'),
    printPatient: f('check', 'Patient block on the bill'),
    ...Object.fromEntries(SLIP_LINES.map((k, i) => [k, f('check', SLIP_LABELS[i])])),
    returnDays: f('number', 'Returns accepted within', { min: 0, max: 90, hint: 'Days. Zero prints no return line at all' }),
    invZebra: f('check', 'Shade alternate rows'),
    invTime: f('select', 'Time on the bill', { options: o(['auto', "Today's bills only — a back-dated bill shows the date alone"],
      ['always', 'Always'], ['never', 'Never — date only']) }),
    paper: f('select', 'Paper size', { options: o(['a4', 'A4 — 210 × 297 mm'], ['a5', 'A5 — 148 × 210 mm'], ['letter', 'Letter — 8.5 × 11 in'],
      ['thermal', 'Thermal roll — 80 mm'], ['thermal58', 'Thermal roll — 58 mm']) }),
    printBatch: f('check', 'Batch & expiry columns'),
    printMrp: f('check', 'MRP column'),
    printRate: f('check', 'Rate column (after discount)'),
    printHsn: f('check', 'HSN / SAC column'),
    printNetRate: f('select', 'Net rate column (Stockist bill)', { options: o(['gst', 'With GST — what one unit really costs'],
      ['nogst', 'Before GST'], ['', 'No net rate column']) }),
    printRack: f('check', 'Rack number under the medicine name'),
    printMfr: f('check', 'Company under the medicine name'),
    printSalt: f('check', 'Salt / composition under the medicine name'),
    printSchedule: f('check', 'Drug schedule beside the medicine name'),
    lineDiscAs: f('select', 'Discount column shows', { options: o(['typed', 'As it was typed — % or ₹'], ['percent', 'Always per cent'], ['amount', 'Always rupees']) }),
    printSku: f('check', 'Item code column'),
    printScheme: f('check', 'Scheme / free column'),
    printLineDisc: f('check', 'Discount column, per item'),
    printGstCols: f('check', 'Taxable & GST columns, per item', { when: 'gstEnabled' }),
    invAutoWide: f('check', 'Turn the page sideways when the columns need it', { hint: 'Past nine columns an A4 bill prints landscape and the table tightens, instead of running off the edge' }),
    printTaxSummary: f('check', 'Rate-wise tax summary', { when: 'gstEnabled' }),
    printDoctor: f('check', "Doctor's name"),
    printSignature: f('check', 'Signature line'),
    autoPrint: f('check', 'Open the print dialog after saving'),
    voucherPrint: f('select', 'Receipt & payment voucher', { options: o(['ask', 'Show it and ask — Enter prints'], ['always', 'Print it straight away'], ['never', 'Do not print']) }),
    terms: f('area', 'Terms printed at the bottom', { hint: 'e.g. Medicines once sold are not taken back' }),
    lowDefault: f('number', 'Reorder below, when a medicine has no figure of its own', { min: 0, max: 999, hint: 'Zero means only medicines you have set a level on' }),
    expiryMonths: f('number', 'Warn this many months before expiry', { min: 1, max: 24 }),
    minInwardMonths: f('number', 'Refuse purchase stock expiring within (months)', { min: 0, max: 24 }),
    blockExpired: f('check', 'Refuse to bill an expired batch', { hint: 'Selling one is an offence, not an oversight' }),
    rxWarn: f('check', "Ask for the doctor's name on Schedule H / H1 / X"),
    saltMode: f('check', 'Work by salt — a generic medicine shop'),
    medImages: f('check', 'Show medicine pictures'),
    skin: f('select', 'Billing style', { options: o(['pharmacy', 'Counter'], ['classic', 'Classic'], ['voucher', 'Voucher (keys)'],
      ['retro', 'Retro (blue)'], ['ledger', 'Ledger (keys)']) }),
    showKeys: f('check', 'Show the key strip while billing'),
    billFree: f('check', 'Free / scheme column on every bill', { hint: '10 + 1 - ten are charged, eleven leave the shelf' }),
    billDiscPct: f('check', 'Discount in per cent on every line', { hint: 'Type 10 for ten per cent - the rupees are worked out and stay editable' }),
  });

  // Pages: [id, title, line, columns: [heading, [field keys or '@panel']]], noReset, strip.
  const col = (heading, ...items) => ({ heading, items });
  const SECTIONS = deepFreeze([
    { id: 'general', title: 'Business details', line: 'The letterhead of every bill this counter issues, and the registrations printed under it.',
      columns: [col('Establishment', 'shopLogo', 'shopName', 'phone', 'email', 'website', 'address'),
        col('Letterhead words', 'tagline', 'slogan', 'unitOf'), col('Statutory registration', 'gstin', 'stateCode', 'drugLicense'),
        col('Trade', 'bizType')] },
    { id: 'transaction', title: 'Billing', line: 'How a bill behaves while it is being made.',
      columns: [col('Totals', 'roundOff', 'roundMode', 'roundTo', 'billDiscount'), col('At the counter', 'cashDefault', 'showCost', 'confirmClear'),
        col('Style', 'skin', 'showKeys'), col('Schemes', 'billFree', 'billDiscPct'),
        col('Loyalty points', 'loyaltyOn', 'loyaltyPer', 'loyaltyValue', 'loyaltyMin')] },
    { id: 'gst', title: 'GST settings', line: 'Switched off, nothing on this shop’s bills mentions tax.',
      columns: [col('Registration', 'gstScheme', 'compositionRate'), col('Tax', 'gstEnabled', 'priceIncludesTax', 'interState'),
        col('Purchase entry', 'purchaseRateIncl'), col('On the bill', 'printTaxSummary', 'printHsn')] },
    { id: 'invoice', title: 'Invoice design', line: 'Pick a template, set the colour, and watch it change on the right.', preview: true, strip: 'invTemplate',
      columns: [col('Colour and season', 'invAccent', 'invText', 'invTitle', 'invFestival', 'invGreeting'),
        col('Paper and layout', 'invLogo', 'paper', 'invLandscape', 'invFullPage', 'invCopies', 'invCopiesOnePage', 'invCopyLabels', 'invScale', 'invShopBlock', 'invZebra', 'invTime'),
        col('Dot matrix printer — the text design', 'dmCols', 'dmPage', 'dmRight', 'dmQuality', 'dmBold', 'dmTop'),
        col('What a pharmacy bill carries', 'printPatient', 'invWords', 'printOldBalance', 'chargesOn', 'billCharges', 'invPharmacist', 'returnDays'),
        col('On the slip — the roll', ...SLIP_LINES), col('Letterhead and wording', 'invHeader', 'invLabels', 'invStyles'),
        col('Bill number', 'invNumbering'), col('Purchase number', 'purNumbering'), col('More bill series', '@series'),
        col('Estimates, notes & receipts', '@docSeries'),
        col('How you get paid', 'upiId', 'printUpiQr', 'printBank', 'bankName', 'bankAccount', 'bankIfsc'),
        col('Branded template — the square and the sticker', 'headQr', 'headQrLink', 'headQrCaption', 'playUrl', 'printSaved')] },
    { id: 'wholesale', title: 'Wholesale & distribution', line: 'What a bill to another firm carries that a bill to a patient does not.',
      columns: [col('What a firm pays', 'wholesaleRule', 'wholesaleOff', 'wholesaleUp', 'wholesaleWarnCost'),
        col('Rates by level — PTR · PTS · DISP', 'tradeExGst', 'ptrOn', 'ptrPct', 'ptsOn', 'ptsPct', 'dispOn', 'dispPct'),
        col('Terms', 'creditDays', 'printBuyerDl'), col('On the invoice', 'printTransport', 'printDeclaration', 'declaration')] },
    { id: 'print', title: 'Printed bill', line: 'Paper size decides the layout; the rest decides what is on it.',
      columns: [col('Printer', 'autoPrint', 'invAutoWide', 'voucherPrint', '@printer'),
        col('Columns', 'printBatch', 'printMrp', 'printRate', 'printNetRate', 'printSku', 'printScheme', 'printLineDisc', 'lineDiscAs',
          'printGstCols', 'printDoctor', 'printRack', 'printMfr', 'printSalt', 'printSchedule'),
        col('Foot of the bill', 'printSignature', 'invSignature', 'terms')] },
    { id: 'phonepe', title: 'PhonePe', line: 'Payments from the QR on your counter, onto the bill they paid for.', columns: [col('PhonePe', '@phonepe')] },
    { id: 'whatsapp', title: 'WhatsApp', line: 'Bills from your own WhatsApp number, linked on this computer.', columns: [col('WhatsApp', '@whatsapp')] },
    { id: 'medicine', title: 'Stock & safety', line: 'The two rules that stop a bill: an expired batch, and a medicine that needs a prescription.',
      columns: [col('Reorder', 'lowDefault'), col('Expiry', 'expiryMonths', 'blockExpired', 'minInwardMonths'), col('Prescription', 'rxWarn'),
        col('Salt', 'saltMode'), col('Pictures', 'medImages'), col('The national medicine list', '@master')] },
    { id: 'look', title: 'Theme & look', line: 'The program’s own look, or the keyboard accounting look — for this computer. Ctrl+Alt+T switches from anywhere.',
      noReset: true, columns: [col('Look', '@look')] },
    { id: 'businesses', title: 'Your businesses', line: 'Each one keeps its own GSTIN, D.L., bills, medicines and books. Open one, add one, alter one.',
      noReset: true, columns: [col('Businesses', '@businesses')] },
    { id: 'lock', title: 'Lock & password', line: 'A password before the app opens, before a delete, before a saved bill or medicine is changed — on every computer of this shop.',
      noReset: true, columns: [col('Lock', '@lock')] },
    { id: 'data', title: 'Delete all data', line: 'The shop starts again from nothing; the login, the shop’s details, the settings and the staff stay.',
      noReset: true, columns: [col('Delete all data', '@data')] },
  ]);

  // The made-up bill of the design preview: every optional column has something to show.
  const SAMPLE = deepFreeze({
    invoiceNumber: 'INV-1042', invoiceId: 'INV-1042', date: '2026-03-14T10:20:00+05:30', createdAt: '2026-03-14T10:20:00+05:30',
    paymentMethod: 'cash', customerName: 'Ramesh Kumar', customerPhone: '9876543210', patientAge: '42 Years', patientSex: 'Male',
    patientRegNo: 'OPD-2231', customerAddress: 'Nagpur', doctorName: 'Dr. S. Mehta', doctorName2: 'Dr. A. Rao',
    paidAmount: 180,
    items: [
      { name: 'Paracetamol 650 Tablet', productName: 'Paracetamol 650 Tablet', sku: 'P650', qty: 2, price: 30.8, rate: 30.8, mrp: 30.8,
        total: 61.6, discountPercent: 5, hsnCode: '3004', batchNumber: 'PC2406', expiryDate: '2027-06', gstType: 'include', gstRate: 12, mfr: 'Acme Pharma' },
      { name: 'Amoxicillin 500 Capsule', productName: 'Amoxicillin 500 Capsule', sku: 'AM500', qty: 1, price: 112, rate: 112, mrp: 118,
        total: 112, freeQty: 1, hsnCode: '3004', batchNumber: 'AX1187', expiryDate: '2027-03', gstType: 'include', gstRate: 12, mfr: 'Sun Labs' },
      { name: 'Cetirizine 10 Tablet', productName: 'Cetirizine 10 Tablet', sku: 'CT10', qty: 10, price: 1.4, rate: 1.4, mrp: 1.6,
        total: 14, discount: 1.5, discountType: 'amount', hsnCode: '3004', batchNumber: 'CZ0921', expiryDate: '2028-01', gstType: 'include', gstRate: 5,
        loose: true, unit: 'tablet', mfr: 'Cipla' },
    ],
    subtotal: 168.2, gst: 19.4, cgst: 9.7, sgst: 9.7, igst: 0, discount: 0, roundOff: 0.4, grandTotal: 188,
  });

  const screenState = { page: 'general', el: null, picked: null,
    numbers: { bill: { state: 'none' }, purchase: { state: 'none' } } };
  const PAGE_IDS = SECTIONS.map((s) => s.id);
  const ACCOUNT_HINT = { shopName: ['shopName', 'name'], address: ['address'], phone: ['phone'], gstin: ['gstin'],
    drugLicense: ['drugLicense', 'dlNo'], email: ['invoiceEmail', 'email'], website: ['website'] };
  const SWATCHES = ['#0f766e', '#1d4ed8', '#b91c1c', '#b45309', '#4d7c0f', '#6d28d9', '#0f172a'];
  const PIECE_COLOURS = ['', '#111111', '#0f766e', '#1d4ed8', '#b91c1c', '#b45309', '#6d28d9'];
  const SIZES = [70, 80, 90, 100, 110, 125, 150, 175, 200, 250];
  const escHtml = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  // Top-level consts of other scripts are not properties of the window: each is named.
  const NEIGHBOURS = {
    Billing: () => (typeof Billing !== 'undefined' ? Billing : null),
    Img: () => (typeof Img !== 'undefined' ? Img : null),
    Receipt: () => (typeof Receipt !== 'undefined' ? Receipt : null),
    Series: () => (typeof Series !== 'undefined' ? Series : null),
    DocSeries: () => (typeof DocSeries !== 'undefined' ? DocSeries : null),
    Theme: () => (typeof Theme !== 'undefined' ? Theme : null),
    Companies: () => (typeof Companies !== 'undefined' ? Companies : null),
    LockPage: () => (typeof LockPage !== 'undefined' ? LockPage : null),
    PhonePe: () => (typeof PhonePe !== 'undefined' ? PhonePe : null),
    WaWeb: () => (typeof WaWeb !== 'undefined' ? WaWeb : null),
    Printer: () => (typeof Printer !== 'undefined' ? Printer : null),
    Master: () => (typeof Master !== 'undefined' ? Master : null),
    Outbox: () => (typeof Outbox !== 'undefined' ? Outbox : null),
  };
  const neighbour = (name) => { try { return NEIGHBOURS[name](); } catch { return null; } };
  const billing = () => neighbour('Billing');
  const toast = (msg, bad) => { const B = billing(); if (B && B.toast) B.toast(msg, bad); };
  const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const indian = (n) => Number(n || 0).toLocaleString('en-IN');

  function holds(F) {
    if (!F.when) return true;
    if (typeof F.when === 'function') { try { return !!F.when(rec); } catch { return false; } }
    const v = get(F.when);
    return typeof v === 'string' ? v.trim() !== '' : !!v;
  }
  // The keys whose change can reveal or hide a field.
  const WHEN_KEYS = new Set(Object.values(FIELDS).map((F) => (typeof F.when === 'string' ? F.when : F.whenKey)).filter(Boolean));

  function numberOf(F, raw) {
    let n = Number(raw);
    if (String(raw).trim() === '' || !Number.isFinite(n)) n = 0;
    const min = F.min == null ? 0 : F.min;
    const max = F.max == null ? 999 : F.max;
    return Math.min(max, Math.max(min, n));
  }
  function valueOf(F, input) {
    if (F.type === 'check') return !!input.checked;
    if (F.type === 'number' || F.type === 'range') return numberOf(F, input.value);
    if (F.type === 'select' && F.numeric) return Number(input.value);
    return input.value;
  }

  const hintHtml = (F) => (F.hint ? `<small class="set-hint">${escHtml(F.hint)}</small>` : '');
  function accountHint(key) {
    const names = ACCOUNT_HINT[key];
    const u = names && onPrimary() ? account() : null;
    if (!u) return '';
    for (const n of names) { const v = text(u[n]); if (v) return v; }
    return '';
  }
  function pictureHtml(key, F) {
    const v = text(get(key));
    const sign = F.type === 'sign';
    const shown = v ? `<img class="set-pic" src="${escHtml(v)}" alt="">` : `<span class="set-none">${sign ? 'No signature' : 'No logo'}</span>`;
    return `<div class="set-field set-picture" data-field="${key}"><span class="set-label">${escHtml(F.label)}</span>${hintHtml(F)}`
      + `<div class="set-pic-row">${shown}`
      + (sign ? ` <a href="#" data-draw="${key}">${v ? 'Draw again' : 'Draw it'}</a>` : '')
      + ` <input type="file" accept="image/*" data-pic="${key}">`
      + (v ? ` <button type="button" class="ghost" data-remove="${key}">Remove</button>` : '') + '</div></div>';
  }

  function fieldHtml(key) {
    const F = FIELDS[key];
    if (!F || !holds(F)) return '';
    const v = get(key);
    const label = `<span class="set-label">${escHtml(F.label)}</span>`;
    const wrap = (inner, cls = '') => `<div class="set-field${cls}" data-field="${key}">${inner}</div>`;
    switch (F.type) {
      case 'check':
        return `<label class="set-field set-check" data-field="${key}"><input type="checkbox" data-set="${key}"${v ? ' checked' : ''}>`
          + `<span>${escHtml(F.label)}${hintHtml(F)}</span></label>`;
      case 'text':
        return wrap(`<label>${label}<input type="text" data-set="${key}" value="${escHtml(v)}" placeholder="${escHtml(accountHint(key))}"></label>${hintHtml(F)}`);
      case 'area':
        return wrap(`<label>${label}<textarea rows="3" data-set="${key}" placeholder="${escHtml(accountHint(key))}">${escHtml(v)}</textarea></label>${hintHtml(F)}`);
      case 'number':
        return wrap(`<label>${label}<input type="number" data-set="${key}" min="${F.min == null ? 0 : F.min}" max="${F.max == null ? 999 : F.max}"`
          + `${F.step ? ` step="${F.step}"` : ''} value="${escHtml(v)}"></label>${hintHtml(F)}`);
      case 'select':
        return wrap(`<label>${label}<select data-set="${key}">${F.options.map((op) =>
          `<option value="${escHtml(op.value)}"${String(op.value) === String(v == null ? '' : v) ? ' selected' : ''}>${escHtml(op.caption)}</option>`).join('')}</select></label>${hintHtml(F)}`);
      case 'range':
        return wrap(`<label><span class="set-label">${escHtml(F.label)} <b data-range-val="${key}">${escHtml(v)}${escHtml(F.suffix || '')}</b></span>`
          + `<input type="range" data-set="${key}" min="${F.min}" max="${F.max}" step="5" value="${escHtml(v)}"></label>${hintHtml(F)}`);
      case 'color':
        return wrap(`${label}<div class="set-swatches">${SWATCHES.map((c) => `<button type="button" class="set-swatch${String(v).toLowerCase() === c ? ' on' : ''}"`
          + ` data-swatch="${key}" data-colour="${c}" style="background:${c}" aria-label="${c}"></button>`).join('')}`
          + `<input type="color" data-set="${key}" title="Any other colour" value="${/^#[0-9a-f]{6}$/i.test(String(v)) ? v : '#000000'}"></div>${hintHtml(F)}`);
      case 'logo': case 'sign':
        return pictureHtml(key, F);
      case 'cards':
        return `<div class="set-cards" data-field="${key}">${F.options.map((c) => `<button type="button" class="set-card${c.value === v ? ' on' : ''}"`
          + ` data-card="${c.value}" title="${escHtml(c.note)}"><span class="set-thumb"><i style="background:${escHtml(colour(get('invAccent')))}"></i><i></i><i></i><i></i></span>`
          + `<b>${escHtml(c.caption)}</b></button>`).join('')}</div>`;
      case 'header': {
        const h = header();
        const zoneWords = { left: 'Left', center: 'Centre', right: 'Right' };
        return wrap(`${label}<div class="set-zones">${ZONES.map((z) => `<div><b>${zoneWords[z]}</b>: `
          + `${h[z].length ? h[z].map((b) => escHtml(BLOCK_NAMES[b] || b)).join(', ') : 'empty'}</div>`).join('')}</div>`);
      }
      case 'styles': {
        const n = Object.keys(isObject(get('invStyles')) ? get('invStyles') : {}).length;
        if (!n) return '';
        return wrap(`${label}<div>${plural(n, 'piece', 'pieces')} given their own size or colour.</div>`
          + '<a href="#" data-do="clearStyles">Put every piece back to normal</a>');
      }
      case 'labels': {
        const own = isObject(get('invLabels')) ? get('invLabels') : {};
        const n = Object.keys(own).length + (text(get('invTitle')) !== LABELS.title ? 1 : 0);
        return wrap(`${label}<div>${n ? `${plural(n, 'word', 'words')} renamed.` : 'Nothing renamed yet.'}</div>`
          + (n ? '<a href="#" data-do="clearLabels">Put the original wording back</a>' : ''));
      }
      case 'numbering': case 'purchaseNumbering':
        return wrap(`${label}${hintHtml(F)}<div class="set-panel" data-numbers="${F.type === 'numbering' ? 'bill' : 'purchase'}"></div>`);
      default:
        return '';
    }
  }
  const colour = (v) => (/^#[0-9a-f]{3,8}$/i.test(text(v)) ? text(v) : '#0f766e');

  function itemHtml(item) {
    if (item.startsWith('@')) return `<div class="set-panel" data-panel="${item.slice(1)}"></div>`;
    return fieldHtml(item);
  }

  function paperBadge() {
    const p = text(get('paper'));
    const names = { a4: 'A4', a5: 'A5', letter: 'Letter', thermal: '80 mm roll', thermal58: '58 mm roll' };
    const roll = p === 'thermal' || p === 'thermal58';
    return (names[p] || 'A4') + (!roll && get('invLandscape') === true ? ' · landscape' : '');
  }

  function draw(el, id) {
    if (!el) return;
    if (PAGE_IDS.includes(id)) screenState.page = id;
    screenState.el = el;
    const S = SECTIONS.find((s) => s.id === screenState.page);
    const strip = S.strip ? fieldHtml(S.strip) : '';
    // A column whose every field is hidden just now is left out, heading and all.
    const cols = S.columns.map((c) => {
      const inner = c.items.map(itemHtml).join('');
      return inner ? `<section class="set-col"><h3>${escHtml(c.heading)}</h3>${inner}</section>` : '';
    }).join('');
    const preview = S.preview ? '<aside class="set-preview"><div class="set-prev-head"><b>How it prints</b> '
      + `<span class="set-badge" data-badge>${escHtml(paperBadge())}</span></div><div class="set-paper-box" data-paper-box></div>`
      + '<div class="set-tools" data-tools hidden></div>'
      + '<p class="set-hint">A made-up bill at the size of the real paper, drawn by the same code that prints it.</p></aside>' : '';
    el.innerHTML = `<div class="set-screen${S.preview ? ' with-preview' : ''}" data-page="${S.id}">`
      + `<div class="pg-head"><b>Settings</b> <span class="pg-title">${escHtml(S.title)}</span> <span class="pg-sub">Saved as you type · follows this shop</span></div>`
      + '<div class="set-body"><div class="set-main">'
      + `<div class="set-top"><div><h2>${escHtml(S.title)}</h2><p class="set-line">${escHtml(S.line)}</p></div>`
      + (S.noReset ? '' : '<button type="button" class="ghost" data-do="reset">Reset to defaults</button>') + '</div>'
      + (strip ? `<div class="set-strip">${strip}</div>` : '')
      + `<div class="set-cols">${cols}</div>`
      + '<p class="set-foot">Saved the moment you change it — there is no Save button to forget.</p>'
      + `</div>${preview}</div></div>`;
    wire(el);
    if (S.preview) drawPreview(el);
    fillPanels(el);
  }
  const redraw = () => { if (screenState.el && screenState.el.isConnected) draw(screenState.el, screenState.page); };

  function applied(key, F, input, left) {
    const value = valueOf(F, input);
    const switched = set(key, value);
    if (left && (F.type === 'number')) input.value = String(get(key));
    if (switched) {
      const card = CARDS.find((c) => c.value === switched);
      const name = card ? card.caption : switched;
      toast(switched === 'roll' ? `Switched to the ${name} design — a roll has no room for a sheet layout` : `Back to the ${name} design`);
      redraw();
      return;
    }
    const choice = F.type === 'check' || F.type === 'select';
    if ((choice || left) && WHEN_KEYS.has(key) && F.type !== 'range') { redraw(); return; }
    if (F.type === 'range') {
      const shown = screenState.el && screenState.el.querySelector(`[data-range-val="${key}"]`);
      if (shown) shown.textContent = String(get(key)) + (F.suffix || '');
    }
    refreshPreview();
  }

  function refreshPreview() {
    const el = screenState.el;
    if (el && el.querySelector('[data-paper-box]')) drawPreview(el);
  }

  function wire(el) {
    const root = el.firstElementChild;
    const fieldOf = (t) => { const k = t && t.getAttribute && t.getAttribute('data-set'); return k && FIELDS[k] ? [k, FIELDS[k]] : null; };
    root.addEventListener('input', (e) => {
      const hit = fieldOf(e.target);
      if (!hit || hit[1].type === 'check' || hit[1].type === 'select') return;
      applied(hit[0], hit[1], e.target, false);
    });
    root.addEventListener('change', (e) => {
      const hit = fieldOf(e.target);
      if (hit) { applied(hit[0], hit[1], e.target, true); return; }
      const pic = e.target.getAttribute && e.target.getAttribute('data-pic');
      if (pic) takePicture(pic, e.target.files && e.target.files[0]);
    });
    root.addEventListener('click', (e) => {
      const t = e.target.closest('[data-card],[data-swatch],[data-remove],[data-draw],[data-do]');
      if (!t || !root.contains(t)) return;
      if (t.hasAttribute('data-card')) { set('invTemplate', t.getAttribute('data-card')); redraw(); return; }
      if (t.hasAttribute('data-swatch')) { set(t.getAttribute('data-swatch'), t.getAttribute('data-colour')); redraw(); return; }
      if (t.hasAttribute('data-remove')) { set(t.getAttribute('data-remove'), ''); redraw(); return; }
      if (t.hasAttribute('data-draw')) { e.preventDefault(); signaturePad(t.getAttribute('data-draw')); return; }
      const what = t.getAttribute('data-do');
      if (what === 'reset') { e.preventDefault(); askReset(); }
      else if (what === 'clearStyles') { e.preventDefault(); clearStyles(); redraw(); }
      else if (what === 'clearLabels') { e.preventDefault(); set('invLabels', {}); set('invTitle', LABELS.title); redraw(); }
    });
  }

  async function askReset() {
    const B = billing();
    if (!B) return;
    const yes = await B.confirmBox('Reset every setting?', 'Everything on all five pages goes back to how it started. Your medicines and bills are not touched.');
    if (!yes) return;
    reset();
    redraw();
    toast('Settings are back to the defaults');
  }

  // ---- Pictures: shrunk before they are kept in this computer's small store.
  async function takePicture(key, file) {
    if (!file) return;
    if (!/^image\//i.test(file.type || '')) { toast('That is not a picture', true); return; }
    try {
      const r = await neighbour('Img').compress(file, { maxDim: 640, maxBytes: 120 * 1024 });
      set(key, r.dataUrl);
      if (r.from > 1.5 * r.to) toast(`Picture made smaller — ${Math.round(r.from / 1024)} KB to ${Math.round(r.to / 1024)} KB`);
      redraw();
    } catch (e) {
      toast((e && e.message) || 'Could not read that picture', true);
    }
  }

  function signaturePad(key) {
    const B = billing();
    if (!B) return;
    const W = 1000, H = 320;
    B.modal('<h3>Sign here</h3><p class="sub">Draw with the mouse, or a finger on a touchscreen.</p>'
      + `<canvas class="set-pad" width="${W}" height="${H}" data-pad></canvas><div class="modal-error" data-say hidden></div>`
      + '<div class="modal-actions"><button type="button" class="ghost" data-pad-clear>Clear</button>'
      + '<button type="button" class="ghost" data-pad-cancel>Cancel</button><button type="button" class="primary" data-pad-use>Use this signature</button></div>',
    (back, close) => {
      const cv = back.querySelector('[data-pad]');
      const cx = cv.getContext('2d');
      cx.lineWidth = 3.5; cx.lineCap = 'round'; cx.lineJoin = 'round'; cx.strokeStyle = '#111'; cx.fillStyle = '#111';
      let down = false;
      const at = (e) => { const r = cv.getBoundingClientRect(); return [(e.clientX - r.left) * (W / r.width), (e.clientY - r.top) * (H / r.height)]; };
      cv.addEventListener('pointerdown', (e) => {
        down = true;
        const [x, y] = at(e);
        cx.beginPath(); cx.arc(x, y, 1.75, 0, Math.PI * 2); cx.fill();
        cx.beginPath(); cx.moveTo(x, y);
        try { cv.setPointerCapture(e.pointerId); } catch { /* a synthetic pointer */ }
      });
      cv.addEventListener('pointermove', (e) => { if (!down) return; const [x, y] = at(e); cx.lineTo(x, y); cx.stroke(); });
      const up = () => { down = false; };
      cv.addEventListener('pointerup', up);
      cv.addEventListener('pointerleave', up);
      back.querySelector('[data-pad-clear]').addEventListener('click', () => cx.clearRect(0, 0, W, H));
      back.querySelector('[data-pad-cancel]').addEventListener('click', () => close());
      back.querySelector('[data-pad-use]').addEventListener('click', () => {
        const url = trimmedInk(cv);
        if (!url) { toast('Nothing drawn yet', true); return; }
        set(key, url);
        close();
        redraw();
      });
    });
  }
  // The drawing cut to its ink with an 8-unit margin, on a transparent ground.
  function trimmedInk(cv) {
    const { width: w, height: h } = cv;
    const px = cv.getContext('2d').getImageData(0, 0, w, h).data;
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (px[(y * w + x) * 4 + 3] === 0) continue;
        if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
      }
    }
    if (x1 < 0) return '';
    x0 = Math.max(0, x0 - 8); y0 = Math.max(0, y0 - 8); x1 = Math.min(w - 1, x1 + 8); y1 = Math.min(h - 1, y1 + 8);
    const out = document.createElement('canvas');
    out.width = x1 - x0 + 1; out.height = y1 - y0 + 1;
    out.getContext('2d').drawImage(cv, x0, y0, out.width, out.height, 0, 0, out.width, out.height);
    return out.toDataURL('image/png');
  }

  // ---- The live preview.
  function drawPreview(el) {
    const box = el.querySelector('[data-paper-box]');
    const badge = el.querySelector('[data-badge]');
    if (badge) badge.textContent = paperBadge();
    const R = neighbour('Receipt');
    if (!box || !R) return;
    let html;
    try { html = R.html(clone(SAMPLE)); } catch (e) { console.error(e); box.textContent = 'The preview could not be drawn.'; return; }
    // Drawn at the paper's own width, then scaled to the box, so the layout is the printed one.
    const p = text(get('paper'));
    const wide = { a5: '148mm', letter: '216mm', thermal: '80mm', thermal58: '58mm' }[p]
      || (get('invLandscape') === true ? '297mm' : '210mm');
    box.innerHTML = `<div class="set-sheet" style="width:${wide}">${String(html).replace(/ id="paper"/g, '')}</div>`;
    const sheet = box.firstElementChild;
    const room = box.clientWidth - 4;
    if (room > 0 && sheet.offsetWidth > room) sheet.style.zoom = String(room / sheet.offsetWidth);
    wireCaptions(box);
    wirePieces(el, box);
    wireBlocks(box);
  }

  function wireCaptions(box) {
    for (const span of box.querySelectorAll('[data-lbl]')) {
      const key = span.getAttribute('data-lbl');
      span.contentEditable = 'true';
      span.spellcheck = false;
      span.title = 'Click to retype it, or to change its size and colour';
      let was = span.textContent;
      span.addEventListener('focus', () => { was = span.textContent; });
      span.addEventListener('keydown', (e) => {
        e.stopPropagation();
        if (e.key === 'Enter') { e.preventDefault(); span.blur(); }
        else if (e.key === 'Escape') { e.preventDefault(); span.textContent = was; span.blur(); }
      });
      span.addEventListener('blur', () => {
        const now = span.textContent.replace(/\s+/g, ' ').trim();
        if (now === was.replace(/\s+/g, ' ').trim()) return;
        setLabel(key, now);
        refreshPreview();
      });
    }
  }

  function pieceName(key) {
    if (BLOCK_NAMES[key]) return BLOCK_NAMES[key];
    if (Object.prototype.hasOwnProperty.call(LABELS, key)) return LABELS[key];
    return key;
  }
  function wirePieces(el, box) {
    const tools = el.querySelector('[data-tools]');
    const show = () => {
      box.querySelectorAll('.set-picked').forEach((p) => p.classList.remove('set-picked'));
      const key = screenState.picked;
      const target = key && box.querySelector(`[data-sty="${CSS.escape(key)}"]`);
      if (!target) { tools.hidden = true; tools.innerHTML = ''; return; }
      target.classList.add('set-picked');
      const st = styleOf(key);
      const logo = key === 'logo';
      const sizeWord = logo ? `${Number(st.width) || 130}px` : `${Number(st.size) || 100}%`;
      tools.hidden = false;
      tools.innerHTML = `<b>${escHtml(pieceName(key))}</b> <button type="button" data-t="down">A−</button> <span>${sizeWord}</span> <button type="button" data-t="up">A+</button>`
        + (logo ? '' : ' <button type="button" data-t="bold"><b>B</b></button> ' + PIECE_COLOURS.map((c) =>
          `<button type="button" class="set-swatch${(st.color || '') === c ? ' on' : ''}" data-t="colour" data-c="${c}"`
          + `${c ? ` style="background:${c}"` : ' title="Same as the rest of the bill"'}></button>`).join(''))
        + ' <button type="button" data-t="reset" title="Back to normal">Reset</button>';
    };
    for (const p of box.querySelectorAll('[data-sty]')) {
      if (!p.title) p.title = 'Click to change its size and colour';
      p.addEventListener('mousedown', (e) => { e.stopPropagation(); screenState.picked = p.getAttribute('data-sty'); show(); });
    }
    box.addEventListener('mousedown', () => { screenState.picked = null; show(); });
    tools.onclick = (e) => {
      const b = e.target.closest('[data-t]');
      const key = screenState.picked;
      if (!b || !key) return;
      const st = styleOf(key);
      const t = b.getAttribute('data-t');
      if (key === 'logo' && (t === 'up' || t === 'down')) {
        const w = Math.min(420, Math.max(40, (Number(st.width) || 130) + (t === 'up' ? 15 : -15)));
        setStyle(key, { width: w });
      } else if (t === 'up' || t === 'down') {
        const now = SIZES.includes(Number(st.size)) ? Number(st.size) : 100;
        const at = SIZES.indexOf(now) + (t === 'up' ? 1 : -1);
        const next = SIZES[Math.min(SIZES.length - 1, Math.max(0, at))];
        setStyle(key, { size: next === 100 ? null : next });
      } else if (t === 'bold') setStyle(key, { bold: st.bold !== true });
      else if (t === 'colour') setStyle(key, { color: b.getAttribute('data-c') || null });
      else if (t === 'reset') setStyle(key, { size: null, color: null, bold: null, width: null });
      refreshPreview();
    };
    show();
  }

  function wireBlocks(box) {
    let carried = null;
    const zones = Array.from(box.querySelectorAll('[data-zone]'));
    for (const z of zones) if (!z.querySelector('[data-block]')) z.innerHTML = '<span class="set-drop-here">drop here</span>';
    for (const b of box.querySelectorAll('[data-block]')) {
      const grip = document.createElement('span');
      grip.className = 'set-grip';
      grip.textContent = '⠿';
      grip.title = 'Drag to move this';
      grip.draggable = true;
      b.prepend(grip);
      grip.addEventListener('dragstart', (e) => { carried = b.getAttribute('data-block'); e.dataTransfer.setData('text/plain', carried); });
      grip.addEventListener('dragend', () => { carried = null; clearLit(); });
    }
    const clearLit = () => box.querySelectorAll('.set-lit, .set-mark').forEach((x) => (x.classList.contains('set-mark') ? x.remove() : x.classList.remove('set-lit')));
    const placeIn = (zone, y) => {
      const blocks = Array.from(zone.querySelectorAll(':scope > [data-block]')).filter((b) => b.getAttribute('data-block') !== carried);
      const at = blocks.findIndex((b) => b.getBoundingClientRect().bottom > y);
      return { blocks, at: at < 0 ? blocks.length : at };
    };
    for (const z of zones) {
      z.addEventListener('dragover', (e) => {
        if (!carried) return;
        e.preventDefault();
        clearLit();
        z.classList.add('set-lit');
        const { blocks, at } = placeIn(z, e.clientY);
        const mark = document.createElement('div');
        mark.className = 'set-mark';
        if (blocks[at]) z.insertBefore(mark, blocks[at]); else z.appendChild(mark);
      });
      z.addEventListener('drop', (e) => {
        if (!carried) return;
        e.preventDefault();
        const { at } = placeIn(z, e.clientY);
        const block = carried;
        carried = null;
        clearLit();
        moveBlock(block, z.getAttribute('data-zone'), at);
        refreshPreview();
      });
    }
  }

  // ---- Panels that are not settings.
  function fillPanels(el) {
    for (const p of el.querySelectorAll('[data-panel]')) {
      const name = p.getAttribute('data-panel');
      try {
        const r = PANELS[name] ? PANELS[name](p) : null;
        if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
      } catch (e) { console.error(e); }
    }
    for (const p of el.querySelectorAll('[data-numbers]')) numbersPanel(p, p.getAttribute('data-numbers'));
  }
  const elsewhere = (name, method) => (p) => {
    const C = neighbour(name);
    if (C && typeof C[method] === 'function') return C[method](p);
    p.innerHTML = '<p class="set-hint">Not in this build.</p>';
    return null;
  };
  const PANELS = {
    series: elsewhere('Series', 'page'),
    docSeries: elsewhere('DocSeries', 'page'),
    look: elsewhere('Theme', 'page'),
    businesses: elsewhere('Companies', 'page'),
    lock: elsewhere('LockPage', 'draw'),
    phonepe: (p) => {
      p.id = 's-phonepe';
      p.classList.add('s-phonepe');
      p.textContent = 'Checking…';
      return elsewhere('PhonePe', 'draw')(p);
    },
    whatsapp: (p) => {
      p.id = 's-whatsapp';
      const W = neighbour('WaWeb');
      if (W && typeof W.draw === 'function') return W.draw(p, { heading: false });
      return elsewhere('WaWeb', 'draw')(p);
    },
    printer: (p) => printerPanel(p),
    master: (p) => masterPanel(p),
    data: (p) => dataPanel(p),
  };

  // The bill and purchase number of the main series, read once and held.
  function numbersPanel(p, which) {
    const st = screenState.numbers[which];
    const path = which === 'bill' ? '/invoices/number-settings' : '/purchases/number-settings';
    const word = which === 'bill' ? 'bill' : 'purchase';
    const paint = () => {
      if (!p.isConnected) return;
      if (st.state === 'reading') { p.innerHTML = `<p class="set-hint">${which === 'bill' ? "Reading the shop's series…" : "Reading the shop's purchase series…"}</p>`; return; }
      if (st.state === 'failed') {
        p.innerHTML = '<p class="set-hint">Could not read it — the line may be down. <a href="#" data-again>Try again</a></p>';
        p.querySelector('[data-again]').addEventListener('click', (e) => { e.preventDefault(); st.state = 'none'; numbersPanel(p, which); });
        return;
      }
      const c = st.value;
      const preview = (prefix, pad, next) => prefix + String(Math.max(1, next)).padStart(Math.max(0, pad), '0');
      p.innerHTML = `<label>Starts with<input data-n="prefix" maxlength="20" placeholder="${which === 'bill' ? 'INV' : 'PUR'}" value="${escHtml(c.prefix)}"></label>`
        + `<label>Digits<input data-n="pad" type="number" min="0" max="10" value="${escHtml(c.pad)}"></label>`
        + `<label>Next number<input data-n="next" type="number" min="1" value="${escHtml(c.next)}"></label>`
        + `<p class="set-hint" data-n-say>The next ${word} will be ${escHtml(preview(c.prefix, c.pad, c.next))}.${st.saved ? ' Saved.' : ''}</p>`;
      for (const input of p.querySelectorAll('[data-n]')) {
        input.addEventListener('change', async () => {
          const k = input.getAttribute('data-n');
          const body = { prefix: String(p.querySelector('[data-n="prefix"]').value).trim().slice(0, 20),
            pad: Math.min(10, Math.max(0, Math.floor(Number(p.querySelector('[data-n="pad"]').value) || 0))),
            next: Math.max(1, Math.floor(Number(p.querySelector('[data-n="next"]').value) || 1)) };
          if (String(body[k]) === String(c[k])) return;
          try {
            const got = await api().request(path, { method: 'PUT', body });
            st.value = { prefix: text(got && got.prefix) || body.prefix, pad: Number(got && got.pad) >= 0 ? Number(got.pad) : body.pad,
              next: Number(got && got.next) >= 1 ? Number(got.next) : body.next };
            st.saved = true;
            paint();
          } catch (e) {
            const words = text(e && e.message);
            if (/permission|owner/i.test(words)) toast(`Only the owner can change the ${word} number`, true);
            else toast(`Could not save the ${word} number — ${e && e.offline ? 'the line is down' : words || 'the line is down'}`, true);
            st.state = 'none';
            numbersPanel(p, which);
          }
        });
      }
    };
    if (st.state === 'none') {
      st.state = 'reading';
      st.saved = false;
      paint();
      const a = api();
      Promise.resolve(a ? a.request(path) : Promise.reject(new Error('no service'))).then((got) => {
        st.value = { prefix: got && typeof got.prefix === 'string' ? got.prefix : (which === 'bill' ? 'INV' : 'PUR'),
          pad: Number.isFinite(Number(got && got.pad)) && got.pad !== undefined ? Number(got.pad) : 4,
          next: Number(got && got.next) >= 1 ? Number(got.next) : 1 };
        st.state = 'read';
      }, () => { st.state = 'failed'; }).then(() => {
        const again = screenState.el && screenState.el.querySelector(`[data-numbers="${which}"]`);
        if (again) { p = again; paint(); }
      });
      return;
    }
    paint();
  }

  // ---- The printer on this computer.
  async function printerPanel(p) {
    const P = neighbour('Printer');
    const head = '<h4>The printer on this computer</h4><p class="set-hint">Nurvo sends the bill straight to it. The paper it is set to decides whether a bill prints as a page or as a slip.</p>';
    const hasHost = !!(globalThis.Native && typeof globalThis.Native.invoke === 'function');
    if (!P || !hasHost) { p.innerHTML = head + '<p>This build hands the bill to the system print box.</p>'; return; }
    const list = await P.printers();
    if (!p.isConnected) return;
    if (!list.length) { p.innerHTML = head + '<p>This build hands the bill to the system print box — every option is in there.</p>'; return; }
    const paper = text(get('paper'));
    const size = paper === 'thermal' ? '80mm auto' : paper === 'thermal58' ? '58mm auto' : 'A4';
    const roll = size !== 'A4';
    const chosen = P.settingsFor(size);
    const use = P.pickPrinter(list, { was: chosen.printer, roll });
    const rollPrinter = list.find(P.isRollPrinter);
    const out = [head];
    if (use && P.isFilePrinter(use)) {
      out.push(`<p>No printer is set up in Windows on this computer — only ${escHtml(use.name)}, which makes a file, not paper. Install your printer's driver (from its box or its maker's website); it shows here after that.</p>`);
    } else if (use) {
      out.push(`<p>Nurvo prints on ${escHtml(use.name)}${Number(use.paperMm) > 0 ? ` — its paper is ${Math.round(Number(use.paperMm))} mm wide` : ''}.</p>`);
    }
    if (rollPrinter && !roll) {
      out.push(`<p>${escHtml(rollPrinter.name)} takes ${Math.round(Number(rollPrinter.paperMm))} mm paper. Set Paper size on the Invoice design page to the roll, or the bill prints as a page and the roll feeds out blank.</p>`);
    }
    out.push(`<label class="set-check"><input type="checkbox" data-pr="ask"${chosen.quiet ? '' : ' checked'}> Ask before printing — show the print box</label>`);
    if (roll) {
      out.push(`<label>A slip goes<select data-pr="mode"><option value="raw"${P.rollMode() === 'raw' ? ' selected' : ''}>straight to the printer as a picture (ESC/POS) — recommended</option>`
        + `<option value="driver"${P.rollMode() === 'driver' ? ' selected' : ''}>through the Windows printer driver, as a page</option></select></label>`);
      out.push(`<label>Dots across the roll<select data-pr="dots">${[[0, 'as the paper says — 576 for 80 mm, 384 for 58 mm'], [576, '576'], [512, '512 — some 80 mm printers'], [384, '384']]
        .map(([v, c]) => `<option value="${v}"${P.rollDots() === v ? ' selected' : ''}>${c}</option>`).join('')}</select></label>`);
    }
    out.push('<button type="button" class="ghost" data-pr="test">Test print</button>');
    if (text(get('invTemplate')) === 'dotmatrix') {
      const guess = P.dotGuess(list);
      const prefs = P.dotPrefs();
      out.push('<p>Dot matrix bills go to the printer as text, in its own letters.</p>'
        + `<label>Dot matrix bills print on<select data-pr="dot">${list.map((x) => `<option${guess && guess.name === x.name ? ' selected' : ''}>${escHtml(x.name)}${x.isDefault ? ' (Windows default)' : ''}</option>`).join('')}</select></label>`
        + `<label class="set-check"><input type="checkbox" data-pr="dotask"${prefs.quiet ? '' : ' checked'}> Ask before printing a dot matrix bill — show the box</label>`
        + '<button type="button" class="ghost" data-pr="dottest">Dot matrix test — a ruler of 80 letters</button>');
    }
    p.innerHTML = out.join('');
    const q = (k) => p.querySelector(`[data-pr="${k}"]`);
    q('ask').addEventListener('change', () => P.setQuiet(size, !q('ask').checked));
    if (q('mode')) q('mode').addEventListener('change', () => P.setRollMode(q('mode').value));
    if (q('dots')) q('dots').addEventListener('change', () => P.setRollDots(Number(q('dots').value)));
    if (q('dot')) q('dot').addEventListener('change', () => P.setDot({ printer: list[q('dot').selectedIndex].name }));
    if (q('dotask')) q('dotask').addEventListener('change', () => P.setDot({ quiet: !q('dotask').checked }));
    if (q('dottest')) {
      q('dottest').addEventListener('click', async () => {
        const r = await P.dotTest(list[q('dot').selectedIndex].name, shop());
        toast(r.ok ? 'Sent. Every digit of the ruler, 1 to 0, eight times, should be on the paper.' : r.message, !r.ok);
      });
    }
    q('test').addEventListener('click', () => {
      const name = shop().shopName || 'Nurvo';
      const when = new Date().toLocaleString('en-IN');
      const cls = roll ? `paper p-thermal${paper === 'thermal58' ? ' p-thermal58' : ''}` : 'paper p-a4';
      const html = `<div class="${cls}"><h2>${escHtml(name)}</h2><h3>TEST PRINT</h3><table>`
        + `<tr><th>Printer</th><td>${escHtml(use ? use.name : '')}</td></tr><tr><th>Paper</th><td>${escHtml(roll ? size.replace(' auto', '') : 'A4')}</td></tr>`
        + `<tr><th>When</th><td>${escHtml(when)}</td></tr></table>`
        + '<p>If this slip is the full width of the paper and nothing is cut off, bills will print the same.</p></div>';
      P.sheet(html, { title: 'Test print', size, margin: roll ? '3mm' : '10mm' });
    });
  }

  // ---- The national medicine list on this computer.
  async function masterPanel(p) {
    const M = neighbour('Master');
    const head = '<h4>The medicine list on this computer</h4><p class="set-hint">Every medicine sold in India, searched here rather than on the server — instant, private, and it works with the line down.</p>';
    if (!M) { p.innerHTML = head; return; }
    const n = await M.count();
    if (!p.isConnected) return;
    let body;
    if (!n) body = '<p>Not on this computer yet — searches go to the server.</p><button type="button" class="primary" data-m="install">Keep it on this computer (9 MB)</button>';
    else if (M.stale()) {
      body = `<p>${indian(n)} medicines on this computer. A newer list is available — 3,30,207 medicines, with pictures for the commonest ones and a note of which need a prescription.</p>`
        + '<button type="button" class="primary" data-m="install">Update the list (9 MB)</button> <button type="button" class="ghost" data-m="forget">Remove it</button>';
    } else body = `<p>${indian(n)} medicines, searched on this computer. Nothing leaves it, and it works with the line down.</p><button type="button" class="ghost" data-m="forget">Remove it</button>`;
    p.innerHTML = head + body + '<div class="set-progress" data-m-progress hidden><span data-m-words></span><div class="set-bar"><i data-m-bar></i></div></div>';
    const inst = p.querySelector('[data-m="install"]');
    const forgetBtn = p.querySelector('[data-m="forget"]');
    if (forgetBtn) forgetBtn.addEventListener('click', async () => { await M.forget(); masterPanel(p); });
    if (inst) {
      inst.addEventListener('click', async () => {
        const box = p.querySelector('[data-m-progress]');
        const words = p.querySelector('[data-m-words]');
        const bar = p.querySelector('[data-m-bar]');
        box.hidden = false;
        inst.disabled = true;
        words.textContent = 'Unpacking…';
        bar.style.width = '5%';
        try {
          await M.install(({ phase, done, total }) => {
            if (phase !== 'storing' || !total) return;
            words.textContent = `${indian(done)} of ${indian(total)}…`;
            bar.style.width = Math.round((done / total) * 100) + '%';
          });
          await masterPanel(p);
          toast('The medicine list is on this computer now');
        } catch (e) {
          words.textContent = text(e && e.message) || 'Could not unpack the list';
          inst.disabled = false;
        }
      });
    }
  }

  // ---- Delete all data.
  const FORGET_KEYS = ['ph_purchase_draft', 'ph_bill_series', 'ph_sold_counts_v1', 'ph_refill_done', 'nv_scan_aliases_v1',
    'ph_report_hist_item', 'ph_outbox_ids'];
  // Emptied, not deleted: the queue keeps connections open, and a deletion would
  // wait for them and let bills made before the reset survive into the fresh shop.
  function emptyDatabase(name) {
    return new Promise((resolve) => {
      let done = false;
      const finish = (v) => { if (!done) { done = true; clearTimeout(timer); resolve(v); } };
      const timer = setTimeout(() => finish(false), 3000);
      let req;
      try { req = globalThis.indexedDB.open(name); } catch { finish(false); return; }
      req.onupgradeneeded = () => { req.transaction.abort(); };
      req.onerror = () => finish(false);
      req.onsuccess = () => {
        const db = req.result;
        const stores = Array.from(db.objectStoreNames);
        if (!stores.length) { db.close(); finish(true); return; }
        const tx = db.transaction(stores, 'readwrite');
        stores.forEach((s) => tx.objectStore(s).clear());
        tx.oncomplete = () => { db.close(); finish(true); };
        tx.onerror = tx.onabort = () => { db.close(); finish(false); };
      };
    });
  }
  async function forgetThisComputer() {
    FORGET_KEYS.forEach((k) => store.del(k));
    await Promise.all(['ph_shelf', 'ph_outbox'].map(emptyDatabase));
  }
  async function unsentCount() {
    const O = neighbour('Outbox');
    if (!O || typeof O.pending !== 'function') return 0;
    try { return (await O.pending()).length; } catch { return 0; }
  }

  async function dataPanel(p, again) {
    if (isStaff()) {
      p.innerHTML = '<p>Only the shop’s owner can delete the shop’s data. Ask the owner to sign in on this computer.</p>';
      return;
    }
    p.innerHTML = `<p class="set-hint">${again ? 'Counting…' : 'Counting what the shop holds…'}</p>`;
    let got;
    try { got = await api().request('/profile/reset-data'); } catch (e) {
      if (!p.isConnected) return;
      p.innerHTML = `<p>Could not count the shop’s data — ${escHtml((e && !e.offline && text(e.message)) || 'the line may be down')}.</p><a href="#" data-again>Try again</a>`;
      p.querySelector('[data-again]').addEventListener('click', (ev) => { ev.preventDefault(); dataPanel(p, true); });
      return;
    }
    if (!p.isConnected) return;
    const rows = Array.isArray(got && got.rows) ? got.rows : [];
    const total = Number(got && got.total) || 0;
    const kept = ['Your login and password', 'Shop name, GSTIN, address and logo', 'Settings and invoice design',
      'Staff and what they may open', 'Bank accounts and godowns', 'The medicine list (3.3 lakh names)'];
    p.innerHTML = '<p>This deletes everything the shop has done in Nurvo — on every computer and phone signed in to it. Use it to start fresh after trying Nurvo out.</p>'
      + '<div class="set-wipe"><div><h4>Deleted' + (total ? ` · ${indian(total)} records` : '') + '</h4>'
      + (rows.length ? `<ul>${rows.map((r) => `<li>${escHtml(r.label)} <b>${indian(r.count)}</b></li>`).join('')}</ul>`
        : '<p>Nothing — the shop holds no bills, items or parties yet.</p>')
      + '<p class="set-hint">Items and medicines, stock, parties, bills, purchases, returns, payments, expenses, khata and books entries.</p></div>'
      + `<div><h4>Kept</h4><ul>${kept.map((k) => `<li>${k}</li>`).join('')}</ul></div></div>`
      + '<label class="set-check"><input type="checkbox" data-w="numbers" checked> Bill, purchase and note numbers start again from 1</label>'
      + '<label>Your password<input type="password" data-w="password" autocomplete="current-password"></label>'
      + '<label>Type DELETE to confirm<input data-w="word" placeholder="DELETE"></label>'
      + '<button type="button" class="danger" data-w="go" disabled>Delete all data</button>'
      + '<p class="set-hint">Nurvo keeps a copy on its server before anything is deleted. If this was a mistake, call Nurvo support to have it put back.</p>'
      + '<p data-w="say"></p>';
    const q = (k) => p.querySelector(`[data-w="${k}"]`);
    const go = q('go');
    const ready = () => q('password').value !== '' && q('word').value.trim().toUpperCase() === 'DELETE';
    const follow = () => { go.disabled = !ready(); };
    q('password').addEventListener('input', follow);
    q('word').addEventListener('input', follow);
    go.addEventListener('click', async () => {
      if (!ready()) return;
      const B = billing();
      const unsent = await unsentCount();
      const lost = unsent ? ` ${plural(unsent, 'document', 'documents')} on this computer not yet sent to the server will be lost with it.` : '';
      const body = (total ? `${indian(total)} records — every bill, purchase, item and party — will be deleted.` : 'The shop will start again from nothing.')
        + ' This cannot be undone from the app.' + lost;
      if (!B || !(await B.confirmBox('Delete all data?', escHtml(body)))) return;
      go.disabled = true;
      go.textContent = 'Deleting…';
      let done;
      try {
        done = await api().request('/profile/reset-data', { method: 'POST', noHold: true,
          body: { password: q('password').value, confirm: q('word').value.trim(), keepNumbers: !q('numbers').checked } });
      } catch (e) {
        toast(text(e && e.message) || 'Nothing was deleted — try again.', true);
        go.textContent = 'Delete all data';
        follow();
        return;
      }
      await forgetThisComputer();
      p.innerHTML = `<p>All data deleted — ${indian(Number(done && done.total) || 0)} records. The shop starts fresh. Nurvo is opening again…</p>`;
      toast('All data deleted. The shop starts fresh.');
      setTimeout(() => { try { globalThis.location.reload(); } catch { /* a page without a location */ } }, 1200);
    });
  }

  if (typeof globalThis.addEventListener === 'function') {
    globalThis.addEventListener('online', () => { sendUnsent(); });
  }

  return {
    get, peek, all, set, onChange, pull, pullProfile, sendUnsent, reload, reset, freeze,
    shop, tax, stateOf, DEFAULTS,
    label, setLabel, LABELS, header, moveBlock, BLOCK_NAMES, styleOf, setStyle, clearStyles,
    FIELDS, SECTIONS, SAMPLE, draw,
  };
})();
