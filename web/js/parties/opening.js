// A party's opening balance, filed as an ordinary document every screen
// already reads: a customer's credit bill numbered outside the bill series, a
// supplier's credit purchase billed "OPENING" with nothing on the shelf. Its
// figure and the document's id are also kept on the party card.
const Opening = (() => {
  const NOTHING = 0.005;
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => Money.num(v);
  const r2 = (v) => Money.round2(v);
  const idOf = (d) => text(d && (d._id != null ? d._id : d.id));
  const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
  const FAILED = 'Could not save the opening balance — check the connection.';
  const wordsOf = (e) => (e && e.message) || FAILED;

  const is = (doc) => Money.isOpening(doc);
  const word = 'Opening balance';
  function noOf(doc, fallback = '—') {
    if (!isObj(doc)) return fallback;
    if (is(doc)) return word;
    return text(doc.invoiceId || doc.billNo || doc.invoiceNumber || doc.invoiceNo) || fallback;
  }

  // Noon of the day on this computer, so no time zone moves it to another day.
  const onDay = (day) => (/^\d{4}-\d{2}-\d{2}$/.test(text(day))
    ? new Date(+day.slice(0, 4), +day.slice(5, 7) - 1, +day.slice(8, 10), 12).toISOString() : new Date().toISOString());

  function suggestDate(docs) {
    const times = (Array.isArray(docs) ? docs : []).filter((d) => isObj(d) && !is(d))
      .map((d) => Date.parse(text(d.date) || text(d.billDate) || text(d.createdAt))).filter(Number.isFinite);
    const today = Dates.today();
    if (!times.length) return today;
    const first = new Date(Math.min(...times));
    const before = Dates.today(new Date(first.getFullYear(), first.getMonth(), first.getDate() - 1, 12));
    return before > today ? today : before;
  }

  function customerDoc(party, amount, collected, day) {
    const doc = {
      app: 'pharmacy', docType: 'OPENING', customerName: text(party.name), customerPhone: text(party.phone),
      items: [{ productName: word, qty: 1, price: amount, total: amount, unit: 'Pcs', gstType: 'na', gstRate: '0%' }],
      subtotal: amount, gst: 0, cgst: 0, sgst: 0, igst: 0, discount: 0, grandTotal: amount,
      paymentMethod: 'credit', creditPaid: collected, paidAmount: collected,
      creditStatus: collected <= NOTHING ? 'unpaid' : amount - collected <= 0.01 ? 'paid' : 'partial',
    };
    if (text(day)) doc.date = onDay(day);
    return doc;
  }

  async function remember(party, amount, docId) {
    const extra = Object.assign({}, isObj(party.extraRaw) ? party.extraRaw : {}, { openingDocId: docId || '' });
    try {
      await API.request('/vendors/' + encodeURIComponent(party.id), { method: 'PUT', body: { openingBalance: amount, extra } });
    } catch { return 'The opening balance was filed, but the party card did not keep it — open the card and save once more.'; }
    party.opening = amount;
    party.openingDocId = docId || '';
    party.extraRaw = extra;
    return null;
  }

  // A change or delete names the copy it was worked from, as every document's does.
  const versioned = (body, doc) => Object.assign(body, text(doc && doc.updatedAt) ? { updatedAt: doc.updatedAt } : {});
  const versionOf = (doc) => (text(doc && doc.updatedAt) ? '?updatedAt=' + encodeURIComponent(doc.updatedAt) : '');

  const belowCollected = (collected) => `₹${collected.toFixed(2)} has already been collected against the opening balance, so it cannot be less than that.`;

  async function customerWay(party, amount, day) {
    let doc = null;
    if (text(party.openingDocId)) {
      try {
        const a = await API.request('/invoices/' + encodeURIComponent(party.openingDocId));
        doc = isObj(a) ? (a.invoice || a.data || null) : null;
        if (!idOf(doc)) doc = null;
      } catch (e) {
        if (!(e && e.status === 404)) return wordsOf(e);
      }
    }
    const collected = doc ? r2(num(doc.creditPaid)) : 0;
    if (amount < collected - NOTHING) return belowCollected(collected);
    if (!doc) {
      if (amount <= NOTHING) return remember(party, 0, '');
      const id = text(party.id);
      const body = Object.assign(customerDoc(party, amount, 0, day),
        { invoiceId: 'OB-' + (id.length > 8 ? id.slice(-8) : id), clientRef: 'import-opening-' + id });
      const a = await API.request('/invoices', { method: 'POST', body });
      let filed = isObj(a) ? (a.invoice || a.data || {}) : {};
      // The same reference filed before, its id lost: bring that one to this amount.
      if (idOf(filed) && Math.abs(num(filed.grandTotal) - amount) >= NOTHING) {
        const kept = r2(num(filed.creditPaid));
        if (amount < kept - NOTHING) return belowCollected(kept);
        const b = await API.request('/invoices/' + encodeURIComponent(idOf(filed)), { method: 'PUT', body: versioned(customerDoc(party, amount, kept, day), filed) });
        filed = isObj(b) ? (b.invoice || b.data || filed) : filed;
      }
      return remember(party, amount, idOf(filed));
    }
    if (amount <= NOTHING) {
      await API.request('/invoices/' + encodeURIComponent(idOf(doc)) + versionOf(doc), { method: 'DELETE' });
      return remember(party, 0, '');
    }
    await API.request('/invoices/' + encodeURIComponent(idOf(doc)), { method: 'PUT', body: versioned(customerDoc(party, amount, collected, day), doc) });
    return remember(party, amount, idOf(doc));
  }

  async function supplierWay(party, amount, day) {
    const a = await API.request(`/purchases?vendorId=${encodeURIComponent(party.id)}&limit=300`);
    const list = isObj(a) ? (Array.isArray(a.purchases) ? a.purchases : Array.isArray(a.data) ? a.data : []) : [];
    let found = text(party.openingDocId)
      ? list.find((p) => idOf(p) === text(party.openingDocId)) || null
      : list.find((p) => text(p.billNo).toUpperCase() === 'OPENING') || null;
    // A card naming a document the list did not bring is read by its id, never filed over.
    if (!found && text(party.openingDocId)) {
      try {
        const one = await API.request('/purchases/' + encodeURIComponent(party.openingDocId));
        found = isObj(one) ? (one.purchase || one.data || null) : null;
        if (!idOf(found)) found = null;
      } catch (e) { if (!(e && e.status === 404)) return wordsOf(e); }
    }
    if (found) {
      const sameDay = !text(day) || Dates.localDay(found.billDate || found.date) === text(day);
      if (Math.abs(num(found.grandTotal) - amount) < NOTHING && sameDay) return remember(party, amount, idOf(found));
      const paid = r2(num(found.paidAmount));
      if (paid > NOTHING) return `₹${paid.toFixed(2)} of the opening balance is already paid. Record the difference as a payment or a debit note instead.`;
    }
    if (amount <= NOTHING) {
      if (found) await API.request('/purchases/' + encodeURIComponent(idOf(found)) + versionOf(found), { method: 'DELETE' });
      return remember(party, 0, '');
    }
    // The new one is filed before the old one goes, so the debt is never lost or doubled.
    const at = onDay(day);
    const body = {
      vendorName: text(party.name), vendorId: text(party.id), billNo: 'OPENING', billDate: at, date: at, app: 'pharmacy', stockApplied: true,
      items: [{ productName: word, qty: 1, unitPrice: amount, total: amount, unit: 'Pcs' }],
      subtotal: amount, gst: 0, discount: 0, grandTotal: amount, paidAmount: 0, paymentMethod: 'credit',
      clientRef: `import-opening-${text(party.id)}-${Date.now()}`,
    };
    const made = await API.request('/purchases', { method: 'POST', body });
    const fresh = isObj(made) ? (made.purchase || made.data || {}) : {};
    if (found) {
      try {
        await API.request('/purchases/' + encodeURIComponent(idOf(found)) + versionOf(found), { method: 'DELETE' });
      } catch (e) {
        try { await API.request('/purchases/' + encodeURIComponent(idOf(fresh)) + versionOf(fresh), { method: 'DELETE' }); } catch { /* both stand: said below */ }
        return wordsOf(e);
      }
    }
    if (typeof Suppliers !== 'undefined') Suppliers.forget();
    return remember(party, amount, idOf(fresh));
  }

  // A customer's name or phone put right on the card goes onto the opening
  // bill too, so that the bill and the card stay one party. Answers a
  // sentence when the bill did not take it.
  async function follow(party, was) {
    const id = text(party && party.openingDocId);
    if (!id || party.type === 'supplier') return null;
    const digits = (v) => text(v).replace(/\D/g, '').slice(-10);
    if (text(party.name) === text(was && was.name) && digits(party.phone) === digits(was && was.phone)) return null;
    try {
      const a = await API.request('/invoices/' + encodeURIComponent(id));
      const now = isObj(a) ? (a.invoice || a.data || {}) : {};
      await API.request('/invoices/' + encodeURIComponent(id), { method: 'PUT', body: versioned({ customerName: text(party.name), customerPhone: text(party.phone) }, now) });
      return null;
    } catch (e) {
      if (e && e.status === 404) return null;
      return 'The opening balance kept the old name and phone — ' + ((e && e.message) || 'check the connection') + ' Save the card once more.';
    }
  }

  async function set(party, amount, day) {
    if (!party || !text(party.id)) return 'Save the party first, then its opening balance.';
    const sum = r2(Math.max(0, num(amount)));
    try {
      return party.type === 'supplier' ? await supplierWay(party, sum, day) : await customerWay(party, sum, day);
    } catch (e) { return wordsOf(e); }
  }

  return { set, follow, is, noOf, word, suggestDate };
})();
