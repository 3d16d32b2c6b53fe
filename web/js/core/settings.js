// The shop's choices: how a bill is made, taxed, laid out and printed, and who
// the shop is on paper. Kept in local storage and mirrored whole into the
// server's application data of the business in use; this computer's copy is
// the authority once it has saved anything, so a pull never overwrites typing.
// settings-screen.js and settings-panels.js add the settings screen.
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
  // The record of the business in use, as Company Alteration keeps it.
  function business(k) {
    const c = companies();
    try { const rec = c && typeof c.active === 'function' ? c.active() : null; return rec && typeof rec === 'object' ? text(rec[k]).trim() : ''; } catch { return ''; }
  }

  function shop() {
    // The account's details only in the login's first business: a second firm
    // printing the first one's name or GSTIN is worse than a blank.
    const u = (onPrimary() && account()) || {};
    const typed = (k) => text(get(k));
    const acct = (...names) => { for (const n of names) { const v = text(u[n]); if (v) return v; } return ''; };
    const gstin = (typed('gstin') || business('gstin') || acct('gstin')).toUpperCase();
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
  // Whether the shop claims the GST it pays back: the one answer its costs and its books follow.
  const claimsGst = () => tax().claims;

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

  if (typeof globalThis.addEventListener === 'function') {
    globalThis.addEventListener('online', () => { sendUnsent(); });
  }
  // Internal: what the part scripts of Settings share with this one; not for callers.
  const _in = {
    BLOCK_NAMES, LABELS, SLIP_LINES, ZONES, account, api, clearStyles, clone, deepFreeze, get,
    header, isObject, isStaff, moveBlock, onPrimary, reset, set, setLabel, setStyle, shop, store,
    styleOf, text,
    get rec() { return rec; }, set rec(v) { rec = v; },
  };

  return {
    _in,
    get, peek, all, set, onChange, pull, pullProfile, sendUnsent, reload, reset, freeze,
    shop, tax, claimsGst, stateOf, DEFAULTS,
    label, setLabel, LABELS, header, moveBlock, BLOCK_NAMES, styleOf, setStyle, clearStyles,
  };
})();
