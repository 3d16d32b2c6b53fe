// The company is the shop's business: its businesses listed (F3), the one in
// use altered, a new one created, and the report period changed (F2). The
// businesses and the settings record are the page's own; this only asks and tells.
(() => {
  const { App, Modal, F, el } = TP;
  const M = TP.Main;
  const text = (v) => String(v == null ? '' : v).trim();
  const has = (name) => ({ Companies: typeof Companies !== 'undefined', Settings: typeof Settings !== 'undefined' })[name];
  const owner = () => (has('Companies') ? Companies.isOwner() : true);
  const idOf = (c) => text(c && (c._id != null ? c._id : c.id));
  const joined = (parts) => parts.filter(Boolean).join(' · ');

  // A form screen: its boxes walked with Enter, "Accept?" past the last, Ctrl+A at once.
  function formScreen(title, lines, note, accept) {
    let boxes = {};
    const scr = {
      title,
      mount(host) {
        boxes = {};
        const body = el('div', { class: 'tp-form' });
        for (const l of lines) {
          if (l.section) { body.append(F.section(l.section)); continue; }
          const attrs = { id: 'tpf-' + l.name };
          if (l.max) attrs.maxlength = String(l.max);
          if (l.caps) attrs.style = { textTransform: 'uppercase' };
          const box = l.area ? F.area(l.value, attrs) : F.text(l.value, attrs);
          boxes[l.name] = box;
          body.append(F.row(l.label, box, l.note));
        }
        host.append(body, el('div', { class: 'tp-fnote tp-formnote', text: note }));
      },
      focus: () => boxes.name.focus(),
      onEnd: async () => { if (await Modal.confirm('Accept?')) accept(values(), boxes); },
      buttons: () => [{ key: 'Ctrl+A', label: 'Accept', side: 'bottom', fn: () => accept(values(), boxes) },
        { key: 'Esc', label: 'Quit', side: 'bottom', fn: () => App.back(true) }],
    };
    const values = () => Object.fromEntries(Object.entries(boxes).map(([k, b]) => [k, text(b.value)]));
    return App.push(scr);
  }
  async function refuse(words, box) {
    await Modal.alert(words);
    if (box) box.focus();
  }

  const GSTIN_WORDS = 'A GSTIN is 15 characters.';
  const NAME_WORDS = 'The company needs a name.';

  // ---- Select Company -----------------------------------------------------
  async function selectCompany() {
    const shop = M.shopDetails();
    let list = [];
    if (has('Companies')) {
      try { await Companies.load(true); } catch { /* the kept list */ }
      list = Companies.all() || [];
    }
    const inUse = has('Companies') ? idOf(Companies.active()) : '';
    let rows = list.map((c) => {
      const mine = idOf(c) === inUse;
      const g = mine ? shop.gstin : c.gstin;
      const dl = mine ? shop.drugLicense : c.drugLicense;
      return { id: idOf(c), label: mine ? M.shopName() : text(c.name), right: mine ? 'In use' : '',
        sub: joined([g, dl ? 'D.L. ' + dl : '', c.isPrimary ? 'first' : '']), c };
    });
    if (!rows.length) {
      rows = [{ id: 'me', label: M.shopName(), right: 'In use',
        sub: joined([shop.gstin, shop.drugLicense ? 'D.L. ' + shop.drugLicense : '', shop.phone]) }];
    }
    const boss = !has('Companies') || owner();
    if (has('Companies') && owner()) {
      rows.push({ id: '__create', label: 'Create Company', sub: 'a new business under this login — its own bills, medicines and books' });
    }
    const chosen = await Modal.pick('Select Company', rows, {
      listTitle: 'List of Companies', value: inUse && rows.some((r) => r.id === inUse) ? inUse : 'me',
      hint: boss ? 'Enter opens a business, or alters the one in use · Create Company adds one · Esc: back'
        : 'You are signed in as staff: the owner chooses the business',
    });
    if (!chosen) return;
    if (chosen.id === '__create') return createCompany();
    if (chosen.id === 'me' || chosen.id === inUse) return companyForm();
    if (!owner()) return Modal.alert('You are signed in as staff: the owner chooses the business.');
    openBusiness(chosen.id, chosen.label);
  }

  async function openBusiness(id, label) {
    const yes = await Modal.confirm('Open ' + label + '?',
      { detail: 'This computer starts again in that business — its own bills, medicines and parties.' });
    if (!yes) return;
    const r = await Companies.switchTo(id, { quiet: true, ask: (title, body) => Modal.confirm(title, { detail: body }) });
    if (r && !r.ok && r.why) Modal.alert(r.why);
  }

  // ---- Company Creation -----------------------------------------------------
  function createCompany() {
    if (!has('Companies')) return null;
    if (!owner()) return Modal.alert('Only the owner can create a company.');
    return formScreen('Company Creation', [
      { name: 'name', label: 'Name' },
      { section: 'Mailing details' },
      { name: 'address', label: 'Address', area: true }, { name: 'city', label: 'City' },
      { name: 'state', label: 'State' }, { name: 'pin', label: 'Pincode', max: 6 },
      { section: 'Contact details' },
      { name: 'phone', label: 'Phone' }, { name: 'email', label: 'E-mail' },
      { section: 'Statutory' },
      { name: 'gstin', label: 'GSTIN/UIN', max: 15, caps: true, note: 'blank if not registered' },
      { name: 'drugLicense', label: 'Drug licence (D.L.) No.', caps: true, note: '20B / 21B — printed on every bill' },
      { section: 'Voucher numbering' },
      { name: 'prefix', label: 'Bill number prefix', max: 8, caps: true, note: 'from the name when blank' },
    ], 'A separate business under this login: its own bills, medicines, parties and bill series. It starts empty.', create);
  }

  async function create(v, boxes) {
    const body = { name: v.name, address: v.address, city: v.city, state: v.state, pin: v.pin, phone: v.phone,
      email: v.email, gstin: v.gstin.toUpperCase(), drugLicense: v.drugLicense.toUpperCase() };
    if (v.prefix) body.prefix = v.prefix.toUpperCase();
    if (!body.name) return refuse(NAME_WORDS, boxes.name);
    if (body.gstin && body.gstin.length !== 15) return refuse(GSTIN_WORDS, boxes.gstin);
    let answer;
    try {
      answer = await API.request('/companies', { method: 'POST', body });
    } catch (e) {
      return Modal.alert((e && e.message) || 'Could not save');
    }
    try { await Companies.load(true); } catch { /* read again at the next F3 */ }
    await App.back(true);
    const made = answer && answer.company;
    if (made && await Modal.confirm(body.name + ' created — open it now?',
      { detail: 'This computer starts again in that business. F3 opens it later too.' })) {
      const r = await Companies.switchTo(idOf(made), { quiet: true, ask: (title, detail) => Modal.confirm(title, { detail }) });
      if (r && !r.ok && r.why) Modal.alert(r.why);
      return;
    }
    App.msg(body.name + ' created — F3 to open it');
  }

  // ---- Company Alteration ---------------------------------------------------
  const ALTERED = ['shopName', 'address', 'phone', 'email', 'gstin', 'stateCode', 'drugLicense'];
  function companyForm() {
    if (!has('Settings')) return null;
    if (!M.may('settings')) return Modal.alert('Only the owner, or a login given Settings, can alter the company.');
    const s = M.shopDetails();
    return formScreen('Company Alteration', [
      { name: 'name', label: 'Name', value: s.shopName },
      { section: 'Mailing details' },
      { name: 'address', label: 'Address', area: true, value: s.address },
      { section: 'Contact details' },
      { name: 'phone', label: 'Phone', value: s.phone }, { name: 'email', label: 'E-mail', value: s.email },
      { section: 'Statutory' },
      { name: 'gstin', label: 'GSTIN/UIN', max: 15, caps: true, value: s.gstin, note: 'blank if not registered' },
      { name: 'stateCode', label: 'State code', max: 2, value: s.stateCode,
        note: 'two digits — 19 for West Bengal; read off the GSTIN when blank' },
      { name: 'drugLicense', label: 'Drug licence (D.L.) No.', caps: true, value: s.drugLicense, note: '20B / 21B — printed on every bill' },
    ], 'What prints on this pharmacy\'s bills. Its bills, medicines and parties are not touched.', alter);
  }

  async function alter(v, boxes) {
    const next = { ...v, shopName: v.name, gstin: v.gstin.toUpperCase(), drugLicense: v.drugLicense.toUpperCase() };
    if (!next.shopName) return refuse(NAME_WORDS, boxes.name);
    if (next.gstin && next.gstin.length !== 15) return refuse(GSTIN_WORDS, boxes.gstin);
    if (next.stateCode && !/^\d{2}$/.test(next.stateCode)) {
      return refuse('The state code is two digits — the first two of a GSTIN.', boxes.stateCode);
    }
    const now = M.shopDetails();
    for (const k of ALTERED) if (next[k] !== text(now[k])) Settings.set(k, next[k]);
    App.msg(next.shopName + ' altered');
    await App.back(true);
  }

  // ---- Change Period --------------------------------------------------------
  async function changePeriod() {
    const p = TP.Period.get();
    const got = await Modal.form('Change Period', [{ name: 'from', label: 'From', type: 'date', value: p.from },
      { name: 'to', label: 'To', type: 'date', value: p.to }]);
    if (!got) return;
    if (got.from > got.to) { await Modal.alert('The period ends before it starts.'); return; }
    TP.Period.set(got.from, got.to);
    App.refresh();
  }

  Object.assign(TP.Main, { selectCompany, createCompany, companyForm, changePeriod });
})();
