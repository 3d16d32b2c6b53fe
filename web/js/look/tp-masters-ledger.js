// Ledger Creation and Alteration. The group a ledger is Under decides what the
// shop files: a customer or supplier card, a money account, or a ledger of the
// chart; its opening balance goes where the shop's books already look for it.
(() => {
  const { App, Modal, F, Pick, el } = TP;
  const M = TP.Masters;
  const text = (v) => String(v == null ? '' : v).trim();
  const lower = (v) => text(v).toLowerCase();
  const last10 = (v) => String(v == null ? '' : v).replace(/\D/g, '').slice(-10);
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
  const NOTHING = 0.004;
  const r2 = (v) => TP.r2(v);
  const words = (e, fallback) => text(e && e.message) || fallback;
  const has = (name) => ({ Suppliers: typeof Suppliers !== 'undefined', Parties: typeof Parties !== 'undefined',
    Opening: typeof Opening !== 'undefined', Statements: typeof Statements !== 'undefined' })[name];
  const dayWords = (day) => (has('Statements') ? Statements.dayWords(day) : TP.dlong(day));

  // ---- Kinds, groups and sides ----------------------------------------------
  const ACCOUNT_KIND = { 'Cash-in-Hand': 'cash', 'Bank Accounts': 'bank', 'Bank OD A/c': 'bank', 'Secured Loans': 'loan' };
  const kindOfGroup = (g) => (g === 'Sundry Debtors' ? 'customer' : g === 'Sundry Creditors' ? 'vendor'
    : ACCOUNT_KIND[g] ? 'account' : 'chart');
  const naturalSide = (g) => (['asset', 'expense'].includes(TP.Data.natureOf(g)) ? 'Dr' : 'Cr');
  function openingSide(g) {
    const k = kindOfGroup(g);
    if (k === 'customer') return 'Dr';
    if (k === 'vendor' || g === 'Secured Loans') return 'Cr';
    return naturalSide(g);
  }
  const creatable = () => TP.Data.GROUPS.filter((g) => g.name !== 'Stock-in-Hand');
  const groupRow = (g) => ({ id: g.name, label: g.name, right: g.under ? '' : 'Primary', sub: g.under ? 'Under ' + g.under : '' });

  const FALLBACK_STATES = ['West Bengal', 'Assam', 'Bihar', 'Jharkhand', 'Odisha', 'Delhi', 'Maharashtra', 'Uttar Pradesh'];
  const STATES = has('Suppliers') && Array.isArray(Suppliers.STATES) && Suppliers.STATES.length
    ? Suppliers.STATES.map((s) => (Array.isArray(s) ? s[1] : s)) : FALLBACK_STATES;
  const named = (list) => list.map((n) => ({ id: n, label: n }));
  // A state the list lacks (typed on an old card) is kept, never wiped.
  const bindState = (box) => Pick.bind(box, { title: 'List of States', items: () => named(STATES), allowBlank: true, freeText: true, value: text(box.value) || null });

  const NOTES = {
    customer: 'A customer card — a patient, or a firm billed wholesale (a GSTIN or a D.L. makes it a firm). The counter offers it on the next bill.',
    vendor: 'The distributor\'s card: purchases, payments and debit notes are kept against it.',
    account: 'An account on Cash & bank: money received and paid by its mode lands here.',
  };
  const noteOf = (g) => {
    if (!g) return 'Choose the group it is Under — the list on the right.';
    const k = kindOfGroup(g);
    return NOTES[k] || 'A ledger of the chart, moved by Journal vouchers (F7) — ' + TP.Data.natureOf(g) + '.';
  };

  // ---- The party card behind a customer or supplier ledger ------------------
  function cardOf(l) {
    if (!l) return null;
    if (l.kind === 'vendor') return l.rec && l.rec.id ? l.rec : null;
    if (l.kind !== 'customer' || !has('Suppliers')) return null;
    const row = l.rec || {};
    const cards = Suppliers.everyone().filter((c) => c && c.type === 'customer');
    const phone = last10(row.phone), name = lower(row.name);
    return (phone && cards.find((c) => last10(c.phone) === phone && lower(c.name) === name))
      || (phone && cards.find((c) => last10(c.phone) === phone))
      || cards.find((c) => lower(c.name) === name && !last10(c.phone)) || null;
  }

  // ---- What is already on the books ----------------------------------------
  const JOURNAL_PAGE = 5000;
  // The opening entry of a chart ledger, sought over every page of the journal.
  async function openingEntry(key) {
    for (let page = 1; ; page++) {
      const a = await API.request('/accounting/journal?limit=' + JOURNAL_PAGE + '&page=' + page);
      const list = (a && a.entries) || [];
      const hit = list.find((e) => e && e.source && e.source.kind === 'opening' && e.source.id === key);
      if (hit) return hit;
      if (!list.length || page * JOURNAL_PAGE >= num(a && a.total)) return null;
    }
  }
  const accountId = (l) => (l.key.startsWith('acct:') ? l.key.slice(5) : '');
  async function accountOf(l) {
    const id = accountId(l);
    const list = await TP.Data.accounts({ fresh: true });
    return (list || []).find((a) => String(a._id) === id) || null;
  }
  // The day a party's opening document stands on, when it can be read.
  async function openingDay(card) {
    const id = text(card.openingDocId);
    if (!id) return '';
    const a = await API.request((card.type === 'supplier' ? '/purchases/' : '/invoices/') + encodeURIComponent(id));
    const doc = a && (a.invoice || a.purchase || a.data);
    return doc ? TP.dayOf(doc.billDate || doc.date) || '' : '';
  }

  // The account an alteration or a delete works on; one that cannot be found or read is refused.
  function foundAccount(l, look, what) {
    if (look.failed) throw new Error('The account behind ' + l.name + ' could not be read from Cash & bank, so nothing was ' + what + ' — ' + words(look.failed, 'check the connection') + '.');
    if (!look.found) throw new Error(l.name + ' has no account on Cash & bank any more, so nothing was ' + what + '.');
    return look.found;
  }

  // Deleting a ledger deletes the record behind it. `look` is what the form
  // already found of its account; without it the account is read now.
  async function deleteLedger(l, look) {
    const k = l.kind;
    if (k === 'customer' || k === 'vendor') {
      const c = cardOf(l);
      if (!c) throw new Error(l.name + ' is only on bills — there is no card to delete.');
      const r = await Suppliers.remove(c.id);
      if (r && r.error) throw new Error(r.error);
      if (has('Parties')) Parties.forget();
      TP.Data.forget('cards', 'customers');
    } else if (k === 'account' && accountId(l)) {
      let seen = look;
      if (!seen) {
        seen = { found: null, failed: null };
        try { seen.found = await accountOf(l); } catch (e) { seen.failed = e; }
      }
      const a = foundAccount(l, seen, 'deleted');
      await API.request('/accounts/' + encodeURIComponent(a._id), { method: 'DELETE' });
    } else if (k === 'chart' && l.rec && l.rec.custom) {
      await API.request('/accounting/chart/' + encodeURIComponent(l.rec.custom), { method: 'DELETE' });
      // Its opening entry went with it.
      TP.Data.forgetBooks();
    } else if (k === 'account') {
      throw new Error(modeWords(l));
    } else {
      throw new Error(l.name + ' is one of Nurvo\'s own ledgers and cannot be deleted.');
    }
    TP.Data.forget('accounts', 'chart');
  }
  const modeWords = (l) => l.name + ' is a way of paying with no account behind it on Cash & bank, so there is nothing to alter or delete here. Create a Bank / Cash account for it instead.';

  // ---- The form ---------------------------------------------------------------
  const block = (kinds, ...rows) => el('div', { class: 'tp-fblock', 'data-kinds': kinds }, ...rows);

  function ledgerForm(ledger, o = {}) {
    const altering = !!ledger;
    if (altering && ledger.kind === 'chart' && ledger.rec && ledger.rec.system) {
      Modal.alert(ledger.name + ' is one of Nurvo\'s own ledgers — it moves through bills, purchases, expenses and vouchers, and cannot be altered.', 'Ledger Alteration');
      return null;
    }
    if (altering && ledger.kind === 'account' && !accountId(ledger)) {
      Modal.alert(modeWords(ledger), 'Ledger Alteration');
      return null;
    }
    const kind0 = altering ? ledger.kind : null;
    const card = altering ? cardOf(ledger) : null;
    const from = card || (altering ? ledger.rec || {} : {});
    // What the books held when the form opened: Accept changes an opening only when it was changed.
    const held = { figure: altering && card ? r2(num(card.opening)) : 0, day: '', found: null, failed: null, look: null };
    let group = altering ? ledger.group : (o.group || '');
    let boxes = null;

    const allowed = () => (altering ? creatable().filter((g) => kindOfGroup(g.name) === kind0) : creatable());

    function showKind() {
      const k = group ? kindOfGroup(group) : '';
      for (const b of boxes.host.querySelectorAll('[data-kinds]')) {
        const kinds = b.dataset.kinds.split(' ');
        b.hidden = !(kinds.includes(k) || (kinds.includes('any') && k) || (kinds.includes('bank') && ACCOUNT_KIND[group] === 'bank'));
      }
      boxes.kindNote.textContent = noteOf(group);
      if (!text(boxes.amount.value)) boxes.side.value = group ? openingSide(group) : 'Dr';
    }

    function build(host, b) {
      boxes = b;
      b.host = host;
      b.name = F.text(altering ? ledger.name : (o.name || ''), { id: 'tpl-name' });
      b.under = F.text('', { id: 'tpl-under' });
      b.underPick = Pick.bind(b.under, {
        title: 'List of Groups', items: () => allowed().map(groupRow), value: group || null,
        onSelect: (item) => { group = item ? item.id : ''; showKind(); },
      });
      const t = (name, value, attrs) => { b[name] = F.text(value, { id: 'tpl-' + name, ...(attrs || {}) }); return b[name]; };
      const isCust = kind0 === 'customer' || !altering;
      b.address = F.area(text(from.address), { id: 'tpl-address' });
      b.state = t('state', text(from.state));
      bindState(b.state);
      b.sex = t('sex', text(from.sex), { maxlength: '8' });
      Pick.bind(b.sex, { title: 'Sex', items: () => [{ id: 'M', label: 'Male' }, { id: 'F', label: 'Female' }, { id: 'O', label: 'Other' }],
        allowBlank: true, freeText: true, value: text(from.sex) || null });
      b.doctor = t('doctor', text(from.doctor));
      Pick.bind(b.doctor, { title: 'List of Doctors', items: () => doctors, allowBlank: true, freeText: true, value: text(from.doctor) || null });
      b.amount = F.amount(0, { id: 'tpl-amount' });
      b.side = F.text('Dr', { id: 'tpl-side', readonly: true, class: 'tp-drcr' });
      b.side.addEventListener('keydown', (e) => {
        const k = TP.keyOf(e);
        if (k === 'D' || k === 'C') { e.preventDefault(); b.side.value = k === 'D' ? 'Dr' : 'Cr'; b.side.dispatchEvent(new Event('input', { bubbles: true })); }
        else if (k.length === 1) e.preventDefault();
      });
      b.asOn = F.date(TP.fyStart(), { id: 'tpl-ason' });
      b.onBooks = el('div', { class: 'tp-frow', hidden: true });
      b.isDefault = F.yesno(false, { id: 'tpl-default' });
      b.kindNote = el('div', { class: 'tp-fnote tp-formnote' });
      const col = (...rows) => el('div', { class: 'tp-fcol' }, ...rows);
      host.append(col(
        F.row('Name', b.name), F.row('Under', b.under),
        block('customer vendor', F.section('Mailing Details'), F.row('Address', b.address), F.row('City', t('city', text(from.city))),
          F.row('State', b.state), F.row('Pincode', t('pincode', text(from.pincode), { maxlength: '6' })),
          F.section('Contact Details'), F.row('Mobile no.', t('phone', text(from.phone))), F.row('E-mail', t('email', text(from.email))),
          F.row('Contact person', t('contact', text(from.contact))),
          F.section('Tax Registration Details'), F.row('GSTIN/UIN', t('gstin', text(from.gstin), { maxlength: '15', class: 'tp-caps' })),
          F.row('Drug licence (D.L.) No.', t('dl', text(from.dl), { maxlength: '120', class: 'tp-caps' }), '20B / 21B — a firm\'s, printed on its bill')),
        block('vendor', F.row('Udyam (MSME) No.', t('udyam', text(from.udyam), { maxlength: '19', class: 'tp-caps' }), 'a micro or small supplier — 45-day rule'))),
      col(block('customer vendor', F.section('Credit'), F.row('Credit limit', b.creditLimit = F.amount(num(from.creditLimit), { id: 'tpl-creditLimit' })),
          F.row('Credit period (days)', b.creditDays = F.qty(num(from.creditDays) || '', { id: 'tpl-creditDays' }))),
        isCust ? block('customer', F.section('Patient Details'), F.row('Age', t('age', text(from.age), { maxlength: '12' })), F.row('Sex', b.sex),
          F.row('Reg. no.', t('regNo', text(from.regNo))), F.row('Doctor', b.doctor)) : null,
        block('account', F.section('Account Details'), F.row('Default for its kind', b.isDefault, 'money by this mode lands here')),
        block('bank', F.row('Bank name', t('bankName', '')), F.row('A/c no.', t('accountNumber', '')),
          F.row('IFS code', t('ifsc', '', { maxlength: '11', class: 'tp-caps' })), F.row('UPI ID', t('upiId', ''))),
        block('chart', F.section('Details'), F.row('Note', t('note', altering && ledger.rec ? text(ledger.rec.note) : ''))),
        block('any', F.section('Opening Balance'), F.row('Opening balance', el('span', { class: 'tp-inline' }, b.amount, b.side)),
          F.row('As on', b.asOn), b.onBooks)),
        b.kindNote);
      showKind();
      if (altering) lookUp();
    }

    let doctors = [];
    TP.Data.doctors().then((list) => {
      doctors = (list || []).map((d) => ({ id: text(d.name || d), label: text(d.name || d), sub: text(d.address) })).filter((d) => d.id);
      if (boxes && Pick.active === boxes.doctor) Pick.refresh(boxes.doctor);
    }, () => {});

    const fill = (figure, side, day) => {
      boxes.amount.value = figure > NOTHING ? TP.money(figure) : '';
      boxes.side.value = side;
      if (day) { boxes.asOn.dataset.iso = day; boxes.asOn.value = TP.dlong(day); }
      held.day = boxes.asOn.dataset.iso;
    };

    // In the background: the form stays usable, and Accept waits for it.
    function lookUp() {
      held.day = boxes.asOn.dataset.iso;
      held.look = (async () => {
        if (kind0 === 'customer' || kind0 === 'vendor') {
          if (!card || !(held.figure > NOTHING)) return;
          const side = kind0 === 'customer' ? 'Dr' : 'Cr';
          fill(held.figure, side, '');
          boxes.onBooks.hidden = false;
          boxes.onBooks.replaceChildren(el('span', { class: 'tp-flabel', text: 'Opening balance' }), el('span', { class: 'tp-fcolon', text: ':' }),
            el('span', { class: 'tp-fshown', text: TP.money(held.figure) + ' ' + side + ' on the books — change the figure above to correct it' }));
          const day = await openingDay(card).catch(() => '');
          if (day) fill(TP.num(boxes.amount.value) || held.figure, boxes.side.value, day);
        } else if (kind0 === 'account') {
          const a = await accountOf(ledger);
          held.found = a;
          if (!a) return;
          boxes.bankName.value = text(a.bankName);
          boxes.accountNumber.value = text(a.accountNumber);
          boxes.ifsc.value = text(a.ifsc);
          boxes.upiId.value = text(a.upiId);
          boxes.isDefault.value = a.isDefault ? 'Yes' : 'No';
          const bal = num(a.openingBalance);
          fill(Math.abs(bal), (a.kind === 'loan' ? bal > 0 : bal < 0) ? 'Cr' : 'Dr', TP.dayOf(a.openingDate) || '');
          held.figure = r2(Math.abs(bal));
        } else {
          const e = await openingEntry(ledger.key);
          held.found = e;
          if (!e) return;
          const line = (e.lines || []).find((x) => x.ledger === ledger.key) || {};
          const figure = num(line.debit) || num(line.credit);
          fill(figure, num(line.debit) > 0 ? 'Dr' : 'Cr', TP.dayOf(e.date) || '');
          held.figure = r2(figure);
        }
      })().catch((e) => { held.failed = e; });
    }

    const stop = async (sentence, box) => {
      await Modal.alert(sentence);
      if (box && box.isConnected) box.focus();
      return null;
    };

    // The closing day of the books when the day is inside them, else ''. An
    // unread closing day counts as open: the service still refuses, and that is met below.
    const closedOver = async (day) => {
      try { const closed = await TP.Data.closedTo(); return closed && day <= closed ? closed : ''; } catch { return ''; }
    };

    // The service refuses a new ledger's opening dated inside closed books only
    // once the ledger stands, so the chemist is asked first: a Yes makes it
    // without its opening, a No makes nothing.
    async function openingAllowed(b, the) {
      if (altering || !(the.figure > NOTHING)) return true;
      const closed = await closedOver(the.day);
      if (!closed) return true;
      const upTo = dayWords(closed);
      if (!(await Modal.confirm(`The books are closed up to ${upTo}, so its opening cannot be entered. Make the ledger without its opening?`))) {
        App.msg(`Nothing was made — an opening goes on a day after ${upTo}`, 'err');
        if (b.asOn.isConnected) b.asOn.focus();
        return false;
      }
      the.figure = 0;
      the.without = true;
      return true;
    }

    // The books closed after the question was passed: the ledger just made is
    // taken back, so none stands without its opening unsaid.
    async function takeBack(the, undo, why) {
      try { await undo(); } catch (e) {
        throw new Error(`${the.name} was made, but the books are closed on its opening's day and taking the ledger back failed — ${words(e, 'check the connection')}. It stands without its opening: delete it by Alter → Ledger, or keep it.`);
      }
      throw new Error(`${the.name} was not made. ${why}`);
    }

    async function accept(b) {
      const name = text(b.name.value);
      if (!name) return stop('A ledger needs a name.', b.name);
      if (!group) return stop('Choose the group it is Under.', b.under);
      for (const [box, kind] of [[b.amount, 'amount'], [b.creditLimit, 'amount'], [b.creditDays, 'qty']]) {
        const refused = TP.tooLarge(box.value, kind);
        if (refused) return stop(refused, box);
      }
      const figure = TP.figure(b.amount.value);
      if (figure < 0) return stop('An opening balance is a figure above nothing — its side is Dr or Cr.', b.amount);
      const side = b.side.value === 'Cr' ? 'Cr' : 'Dr';
      const day = b.asOn.dataset.iso || TP.fyStart();
      if (held.look) await held.look;
      const kind = kindOfGroup(group);
      const the = { name, group, figure, side, day };
      const saved = kind === 'customer' || kind === 'vendor' ? await saveParty(b, the, kind)
        : kind === 'account' ? await saveAccount(b, the) : await saveChart(b, the);
      if (!saved) return null;
      TP.Data.forget('accounts', 'chart');
      TP.Data.forgetBooks();
      App.msg(name + (altering ? ' altered' : the.without ? ' made without its opening' : ' created'));
      return saved;
    }

    async function saveParty(b, the, kind) {
      if (!has('Suppliers')) throw new Error('Parties are not available here.');
      const gstin = text(b.gstin.value).toUpperCase();
      if (gstin && gstin.length !== 15) return stop('A GSTIN is 15 characters.', b.gstin);
      if (kind === 'customer' && the.figure > 0 && the.side === 'Cr') {
        return stop('A customer\'s opening balance is what they owe you (Dr). Money they gave ahead is a Receipt (F6).', b.side);
      }
      if (kind === 'vendor' && the.figure > 0 && the.side === 'Dr') return stop('A supplier\'s opening balance is what you owe him (Cr).', b.side);
      const dl = text(b.dl.value).toUpperCase();
      const fields = {
        ...(card || {}), name: the.name, type: kind === 'customer' ? 'customer' : 'supplier', phone: last10(b.phone.value),
        email: text(b.email.value), address: text(b.address.value), city: text(b.city.value), state: text(b.state.value),
        pincode: text(b.pincode.value), gstin, dl, contact: text(b.contact.value),
        creditLimit: TP.figure(b.creditLimit.value), creditDays: TP.figure(b.creditDays.value, 'qty'),
      };
      if (kind === 'vendor') fields.udyam = text(b.udyam.value).toUpperCase();
      else {
        Object.assign(fields, { age: text(b.age.value), sex: text(b.sex.value), regNo: text(b.regNo.value), doctor: text(b.doctor.value) });
        fields.kind = gstin || dl ? 'firm' : text(card && card.kind) || 'person';
      }
      if (!(await openingAllowed(b, the))) return null;
      const id = card && card.id;
      const savedCard = id ? await Suppliers.update(id, fields) : await Suppliers.add(fields);
      if (!savedCard) throw new Error('The server did not take the card — is the line up?');
      // A creation that met a card on file wrote nothing on it; its due is altered on that card.
      if (!altering && savedCard.reused) {
        return stop(savedCard.name + (last10(savedCard.phone) ? ' (' + last10(savedCard.phone) + ')' : '')
          + ' is already on file, so nothing was written on it. To change it, open it by Alter → Ledger.', b.name);
      }
      // Only a changed figure or day is filed again: a phone put right leaves the opening where it stood.
      const changed = id ? Math.abs(the.figure - held.figure) > NOTHING || (held.figure > NOTHING && the.day !== held.day)
        : the.figure > NOTHING;
      let sentence = null;
      if (changed && has('Opening')) sentence = await Opening.set(savedCard, the.figure, the.day);
      else if (id && has('Opening')) sentence = await Opening.follow({ ...savedCard, openingDocId: text(savedCard.openingDocId) || text(card.openingDocId) }, card);
      if (sentence && !altering && await closedOver(the.day)) {
        await takeBack(the, async () => {
          const r = await Suppliers.remove(savedCard.id);
          if (r && r.error) throw new Error(r.error);
          if (has('Parties')) Parties.forget();
          TP.Data.forget('cards', 'customers');
        }, sentence);
      }
      if (sentence) await Modal.alert(sentence, 'Opening balance');
      if (has('Parties')) Parties.forget();
      TP.Data.forget('cards', 'customers');
      const pkey = has('Parties') && Parties.keyOf ? Parties.keyOf(savedCard.name, savedCard.phone) : lower(savedCard.name);
      return kind === 'customer'
        ? { id: 'cust:' + (pkey || lower(savedCard.name)), name: savedCard.name, group: the.group, kind, key: 'debtors', party: savedCard.name, rec: savedCard }
        : { id: 'vend:' + savedCard.id, name: savedCard.name, group: the.group, kind, key: 'creditors', party: savedCard.name, rec: savedCard };
    }

    // An alteration writes the account it found; one that cannot be found or read files nothing.
    const accountBehind = () => (altering ? foundAccount(ledger, held, 'saved') : null);

    async function saveAccount(b, the) {
      const was = accountBehind();
      const kind = ACCOUNT_KIND[the.group];
      const signed = kind === 'loan' ? (the.side === 'Cr' ? the.figure : -the.figure) : (the.side === 'Dr' ? the.figure : -the.figure);
      const body = {
        name: the.name, kind, bankName: text(b.bankName.value), accountNumber: text(b.accountNumber.value),
        ifsc: text(b.ifsc.value).toUpperCase(), upiId: text(b.upiId.value), isDefault: b.isDefault.yes(),
        openingDate: TP.dayStart(the.day), openingBalance: signed,
      };
      const a = await TP.Data.saveAccount(body, was ? was._id : undefined);
      const id = 'acct:' + ((a && a._id) || (was && was._id));
      return { id, key: id, name: the.name, group: the.group, kind: 'account', rec: a };
    }

    // The chart ledger this creation filed: when its opening was refused, the
    // form goes on as that ledger, and the next Accept alters it.
    let filed = null;

    async function saveChart(b, the) {
      const custom = altering && ledger.rec ? ledger.rec.custom : filed ? filed.custom : undefined;
      const own = custom ? 'ledger:' + custom : altering ? ledger.key : '';
      const same = (await TP.Data.chart()).find((l) => l && l.key !== own && lower(l.name) === lower(the.name));
      if (same) return stop(same.name + ' is already a ledger, Under ' + TP.Data.groupOf(same) + ' — name this one otherwise, or alter that one.', b.name);
      let entry = null;
      if (filed) entry = await openingEntry(own);
      else if (altering) {
        // A look-up that failed is asked once more; still failing, nothing is filed.
        if (held.failed) {
          try { entry = await openingEntry(ledger.key); held.failed = null; } catch (e) {
            throw new Error('The opening entry of ' + ledger.name + ' could not be read, so nothing was saved — ' + words(e, 'check the connection') + '.');
          }
        } else entry = held.found;
      }
      if (!(await openingAllowed(b, the))) {
        // A No makes nothing: the ledger an earlier Accept filed goes too.
        if (filed) await dropFiled();
        return null;
      }
      const saved = await TP.Data.saveLedger({ name: the.name, group: TP.Data.natureOf(the.group), under: the.group, note: text(b.note.value) }, custom);
      const key = 'ledger:' + ((saved && saved._id) || custom);
      if (!altering) filed = { custom: key.slice(7) };
      try { await fileOpening(key, entry, the); } catch (e) {
        if (altering || !(e && e.body && e.body.code === 'BOOKS_CLOSED')) throw e;
        await takeBack(the, dropFiled, e.message);
      }
      return { id: key, key, name: the.name, group: the.group, kind: 'chart', rec: saved };
    }

    async function dropFiled() {
      await API.request('/accounting/chart/' + encodeURIComponent(filed.custom), { method: 'DELETE' });
      filed = null;
      TP.Data.forget('chart');
    }

    async function fileOpening(key, entry, the) {
      const line = (ledgerKey, dr) => ({ ledger: ledgerKey, debit: dr ? the.figure : 0, credit: dr ? 0 : the.figure });
      const lines = the.side === 'Dr' ? [line(key, true), line('opening-diff', false)] : [line('opening-diff', true), line(key, false)];
      const body = { date: TP.dayStart(the.day), narration: 'Opening balance', reference: 'OPENING', lines, source: { kind: 'opening', id: key } };
      const path = entry ? '/accounting/journal/' + encodeURIComponent(entry._id) : '/accounting/journal';
      if (!(the.figure > 0)) {
        if (entry) await API.request(path, { method: 'DELETE' });
        return;
      }
      await API.request(path, { method: entry ? 'PUT' : 'POST', body });
    }

    return M.formScreen({
      title: altering ? 'Ledger Alteration' : 'Ledger Creation', cls: 'tp-ledger-form',
      build,
      focus: (b) => { b.name.focus(); },
      accept,
      async after(saved) {
        await App.back(true);
        if (o.onSaved) o.onSaved(saved);
        else if (!altering) ledgerForm(null, { group: saved.group });
      },
      remove: altering ? async () => { if (held.look) await held.look; await deleteLedger(ledger, held); } : null,
      removeWarning: ledger && ledger.kind === 'chart'
        ? 'Its own opening balance entry is deleted with it. A ledger named on any other journal entry is refused — it stays.'
        : 'Bills and vouchers already made keep their party. A party with bills on record is refused — its ledger stays.',
    });
  }
  Object.assign(M, { ledgerForm, deleteLedger, cardOf, kindOfGroup, bindState, STATES, openingSide, openingEntry });
})();
