// One saved bill opened from the sales list: what was on it, the credit notes
// against it, and Print, Edit or Delete (neither of the last two on a bill a
// note stands against). Deleting puts its medicines back on the shelf once the
// bill is gone.
const Sale = (() => {
  const NOTHING = 0.004;
  const text = (v) => (v == null ? '' : String(v)).trim();
  const num = (v) => Money.num(v);
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
  const idOf = (bill) => text(bill && (bill._id != null ? bill._id : bill.id));
  const numberOf = (bill) => text(bill.invoiceId) || text(bill.invoiceNumber) || '—';
  const toast = (msg, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(msg, bad); };

  let hooks = {};
  let closeBox = null;
  const wire = (h) => { hooks = h || {}; };
  const hide = () => { if (closeBox) closeBox(); };

  // ---- Putting a bill's medicines back.
  // The packs each line moved, as the save took them off; a line returned on
  // the bill went back on the shelf then, so it comes off again now.
  function movesOf(bill) {
    const byId = new Map();
    for (const it of Array.isArray(bill.items) ? bill.items : []) {
      if (!it || it.productId == null || text(it.productId) === '') continue;
      const upp = num(it.unitsPerPack);
      const q = it.loose && it.packQty != null && it.packQty !== '' ? num(it.packQty) : num(it.qty);
      const free = it.loose && upp > 1 ? num(it.freeQty) / upp : num(it.freeQty);
      const back = (it.returned ? -1 : 1) * (Math.abs(q) + num(free));
      const id = text(it.productId);
      const m = byId.get(id) || { productId: id, name: text(it.productName), back: 0, batches: new Map() };
      m.back += back;
      const no = text(it.batchNumber);
      if (no) m.batches.set(no.toLowerCase(), { no, back: (m.batches.get(no.toLowerCase()) || { back: 0 }).back + back });
      byId.set(id, m);
    }
    return [...byId.values()];
  }

  // Each medicine is read just before its write and the move worked on that
  // copy, so a sale made meanwhile on another counter stays sold; the move
  // carries the bill's reference and version, so a put-back tried again never
  // puts the same stock back twice. What the sale found short never went off
  // the shelf, so it does not come back on.
  async function restock(bill, { signIn } = {}) {
    const b = bill || {};
    const key = [idOf(b) || text(b.clientRef), text(b.updatedAt)].filter(Boolean).join(':');
    const billRef = text(b.clientRef);
    const opts = { noLock: true };
    if (signIn) opts.signIn = signIn;
    for (const m of movesOf(b)) {
      const ref = key ? 'rs:' + key + ':' + m.productId : '';
      const work = (now) => {
        const names = (now.extra && Array.isArray(now.extra.batches) ? now.extra.batches : [])
          .map((x) => x && text(x.batchNo != null ? x.batchNo : x.batch)).filter(Boolean);
        const batches = [...m.batches.values()].map((x) => {
          const hit = names.find((n) => n.toLowerCase() === x.no.toLowerCase());
          return hit ? { no: hit, units: -x.back } : null;
        }).filter(Boolean);
        const move = { packs: -m.back, batches, ref, bill: billRef };
        return Bill.putBack(now, move);
      };
      let saved;
      // The bill's own stock, moved under the bill's key.
      const doc = idOf(b) || billRef;
      try {
        saved = await Bill.writeCurrent(m.productId, work, ref && doc ? Object.assign({ stockFor: { coll: 'invoices', id: doc, move: ref } }, opts) : opts);
      } catch (e) {
        if (e && (e.gone || e.status === 404)) continue;   // a deleted medicine has nothing to put back on
        // The line dropped after the delete went through: the put-back waits on this computer and goes up by itself.
        const held = e && e.offline && ref && doc && typeof Outbox !== 'undefined' && await Outbox.holdStock({
          productId: m.productId, name: m.name, packs: -m.back, bill: '', ref, doc: { coll: 'invoices', id: doc },
          batches: [...m.batches.values()].map((x) => ({ no: x.no, units: -x.back })) });
        if (held) continue;
        throw e;
      }
      if (typeof Shelf !== 'undefined' && Shelf.merge && saved) {
        try { await Shelf.merge('medicines', saved); } catch { /* the next read brings it */ }
      }
    }
  }

  // ---- Deleting.
  // The bill goes first, then its medicines go back on the shelf: nothing is
  // put back for a bill the service keeps (a credit note against it, a stale
  // copy), and the put-back is the delete's own move. Throws the sentence to
  // show when it could not; a refused delete leaves the shelf untouched.
  async function deleteBill(bill) {
    const b = bill || {};
    const no = numberOf(b);
    const path = '/invoices/' + encodeURIComponent(idOf(b));
    const asked = typeof Lock === 'undefined' || !Lock.before ? true : await Lock.before('DELETE', path);
    if (!asked) throw new Error(Lock.refusedWords('delete'));
    const signIn = API.signInNow ? API.signInNow() : undefined;
    // The bill as filed now, not the list's copy: another computer may have
    // corrected or deleted it since the list was read.
    let now;
    try {
      const answer = await API.request(path, { signIn });
      now = answer && answer.invoice;
    } catch (e) {
      if (e && e.status === 404) throw new Error('Bill ' + no + ' was already deleted on another computer — nothing was put back.');
      throw e;
    }
    if (!now) throw new Error('Bill ' + no + ' could not be read from the server just now — nothing was changed. Try again.');
    try {
      await API.request(path + '?updatedAt=' + encodeURIComponent(text(now.updatedAt)), { method: 'DELETE', noLock: true, signIn });
    } catch (e) {
      const stale = e && (e.status === 404 || (e.status === 409 && e.body && e.body.code === 'STALE'));
      if (stale) {
        throw new Error('Bill ' + no + (e.status === 404 ? ' was deleted on another computer meanwhile' : ' changed on another computer meanwhile') +
          ' — not deleted here, and nothing moved on the shelf. Close this and open the bill again.');
      }
      throw new Error('Bill ' + no + ' was not deleted — ' + (text(e && e.message) || 'the server refused it') + ' The bill stands and nothing moved on the shelf.');
    }
    if (typeof PhonePe !== 'undefined' && PhonePe.billGone) PhonePe.billGone(idOf(b));
    try {
      await restock(now, { signIn });
    } catch (e) {
      throw Object.assign(new Error('Bill ' + no + ' is deleted, but its stock did not all go back on the shelf — ' +
        (text(e && e.message) || 'the server refused it') + ' Check these medicines in Medicines.'), { deleted: true });
    }
    return true;
  }

  async function remove(bill, box) {
    const b = bill || {};
    const no = numberOf(b);
    const kept = (Array.isArray(b.items) ? b.items : []).filter((it) => !it.returned).length;
    const yes = await Billing.confirmBox('Delete bill ' + no + '?',
      esc(Money.money(b.grandTotal)) + ' comes off your sales, and ' + kept + (kept === 1 ? ' medicine' : ' medicines') +
      ' go back on the shelf. Its number stays in Sales history as cancelled — ' +
      'GST wants the series unbroken, and GSTR-1 files it so. This cannot be undone.');
    if (!yes) return false;
    const buttons = box ? [...box.querySelectorAll('.sl-actions button')] : [];
    const line = box && box.querySelector('.sl-msg');
    const say = (words, bad) => { if (line) { line.textContent = words; line.classList.toggle('bad', !!bad); } };
    buttons.forEach((x) => { x.disabled = true; });
    say('Deleting the bill…');
    try {
      await deleteBill(b);
    } catch (e) {
      if (e && e.deleted) {
        hide();
        toast(text(e.message), true);
        if (typeof hooks.changed === 'function') hooks.changed();
        return true;
      }
      buttons.forEach((x) => { x.disabled = false; });
      say(text(e && e.message) || 'Could not delete it — nothing was changed.', true);
      return false;
    }
    hide();
    toast('Bill ' + no + ' deleted, stock put back');
    if (typeof hooks.changed === 'function') hooks.changed();
    return true;
  }

  // ---- The credit notes against a bill.
  // Found as the service finds them (by the bill's id or its number): a bill
  // one stands against is neither deleted nor corrected.
  function notesOn(bill, notes) {
    const b = bill || {};
    const keys = new Set([b._id, b.id, b.invoiceId].map(text).filter(Boolean));
    return (Array.isArray(notes) ? notes : []).filter((n) => n && [n.invoiceId, n.originalInvoiceId].some((k) => keys.has(text(k))));
  }
  const returned = (bill) => ['full', 'partial'].includes(text(bill && bill.returnStatus));
  const noted = (bill, notes) => returned(bill) || notesOn(bill, notes).length > 0;
  // "Returned in full — CN-0001 ₹1,292.50"; a part return names each note.
  function noteWords(bill, notes) {
    const mine = notesOn(bill, notes);
    const each = (n) => [text(n.creditNoteId) || 'a credit note', Money.money(n.totalRefund != null ? n.totalRefund : n.total)].join(' ');
    if (text(bill && bill.returnStatus) === 'full') return ['Returned in full' + (mine.length ? ' — ' + mine.map(each).join(', ') : '')];
    if (mine.length) return mine.map((n) => 'Part returned — ' + each(n));
    return returned(bill) ? ['Part returned'] : [];
  }
  // The shop's credit notes as the reports hold them; none when they cannot be read.
  const readNotes = () => (typeof Reports !== 'undefined' && Reports.creditNotes
    ? Promise.resolve().then(() => Reports.creditNotes()).catch(() => []) : Promise.resolve([]));
  // The bill with the service's word on whether a note stands against it, and
  // the notes: the list held, or read again when the bill as filed names a
  // return the held list has no note for (filed on another counter since).
  async function notesFor(bill) {
    const b = bill || {};
    const id = idOf(b);
    const filed = id ? API.request('/invoices/' + encodeURIComponent(id)).then((a) => a && a.invoice, () => null) : null;
    const [held, now] = await Promise.all([readNotes(), filed]);
    const seen = now ? Object.assign({}, b, { returnStatus: now.returnStatus }) : b;
    if (!returned(seen) || notesOn(seen, held).length) return { bill: seen, notes: held };
    const fresh = await API.allPages('/credit-notes', 'creditNotes', 500, Infinity).catch(() => held);
    return { bill: seen, notes: fresh };
  }

  // ---- The box.
  const longDate = (v) => {
    const d = new Date(v);
    if (!v || Number.isNaN(d.getTime())) return '';
    return d.toLocaleDateString('en-IN', { day: 'numeric', month: 'long', year: 'numeric' }) + ' ' +
      d.toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit' });
  };
  const money = (v) => esc(Money.money(v));

  function tagsHtml(b, notes) {
    const credit = b.paymentMethod === 'credit';
    const due = Math.max(0, Money.round2(num(b.grandTotal) - num(b.creditPaid)));
    const back = (Array.isArray(b.items) ? b.items : []).filter((it) => it.returned).length;
    const tags = [`<span class="sl-tag ${credit ? 'credit' : 'paid'}">${esc(Money.payWords(b))}</span>`];
    if (text(b.transactionRef)) tags.push(`<span class="sl-tag" title="The PhonePe transaction put on this bill">Ref ${esc(b.transactionRef)}</span>`);
    if (credit && due > NOTHING) tags.push(`<span class="sl-tag due">${money(due)} still due</span>`);
    if (back) tags.push(`<span class="sl-tag">${back} ${back === 1 ? 'item' : 'items'} returned</span>`);
    for (const w of noteWords(b, notes || [])) tags.push(`<span class="sl-tag sl-note">${esc(w)}</span>`);
    if (b.billType === 'wholesale') tags.push('<span class="sl-tag">Wholesale</span>');
    return tags.join('');
  }

  // Delete and Edit wait for the notes to be read, and stay away once one is found.
  function actionsHtml(b, notes) {
    const said = notes === null ? 'Reading its credit notes…'
      : noted(b, notes) ? 'A credit note stands against this bill: it is neither deleted nor corrected. Anything more coming back goes on a new credit note.' : '';
    const own = notes === null || noted(b, notes) ? ''
      : '<button type="button" class="ghost danger" data-sl="delete">Delete</button>';
    const edit = notes === null || noted(b, notes) ? '' : '<button type="button" class="ghost" data-sl="edit">Edit</button>';
    return `<span class="sl-msg">${esc(said)}</span>${own}<button type="button" class="ghost" data-sl="close">Close</button>` +
      `${edit}<button type="button" class="primary" data-sl="print">Print</button>`;
  }

  function boxHtml(b, notes) {
    const who = [text(b.customerName) || 'Cash sale', text(b.customerPhone), text(b.doctorName) ? 'Dr ' + text(b.doctorName) : '',
      text(b.customerGstin || b.buyerGstin) ? 'GSTIN ' + text(b.customerGstin || b.buyerGstin) : ''].filter(Boolean);
    const items = Array.isArray(b.items) ? b.items : [];
    const rows = items.map((it, i) => {
      const loose = it.loose ? `<span class="sl-tag">loose · ${esc(text(it.looseUnit) || 'Tab')}</span> ` : '';
      const ret = it.returned ? ' <span class="sl-tag">returned</span>' : '';
      return `<tr${it.returned ? ' class="sl-back"' : ''}><td>${it.returned ? '↩' : i + 1}</td><td>${loose}${esc(it.productName || it.name || '')}${ret}</td>` +
        `<td>${esc(text(it.batchNumber) || '—')}</td><td>${esc(Dates.expiryShow(it.expiryDate) || '—')}</td><td class="n">${esc(Money.qty(it.qty))}</td>` +
        `<td class="n">${num(it.mrp) > 0 ? money(it.mrp) : '—'}</td><td class="n">${money(it.price)}</td>` +
        `<td class="n">${num(it.lineDiscount) ? money(Math.abs(num(it.lineDiscount))) : '—'}</td><td class="n">${money(it.total)}</td></tr>`;
    }).join('');
    const sums = [['Taxable', b.subtotal, true], ['GST', b.gst, num(b.gst) !== 0], ['Discount', -Math.abs(num(b.discount)), num(b.discount) !== 0],
      ['Round off', b.roundOff, num(b.roundOff) !== 0], ['Total', b.grandTotal, true]]
      .filter(([, , show]) => show).map(([k, v]) => `<tr><th>${k}</th><td class="n">${k === 'Discount' ? '−' + money(Math.abs(v)) : money(v)}</td></tr>`).join('');
    return `<div class="sl-box"><div class="sl-head"><div><h3>${esc(numberOf(b))}</h3><div class="sub">${esc(longDate(b.date || b.createdAt))}</div></div>` +
      `<div class="sl-who">${who.map((w) => `<div>${esc(w)}</div>`).join('')}</div></div><div class="sl-tags">${tagsHtml(b, notes)}</div>` +
      (items.length ? `<table class="grid sl-lines"><thead><tr><th>#</th><th>Medicine</th><th>Batch</th><th>Expiry</th><th class="n">Qty</th>` +
        `<th class="n">MRP</th><th class="n">Rate</th><th class="n">Disc</th><th class="n">Amount</th></tr></thead><tbody>${rows}</tbody></table>`
        : '<p class="sl-empty">This bill has no items on it.</p>') +
      `<table class="sl-sums">${sums}</table><div class="modal-actions sl-actions">${actionsHtml(b, notes)}</div></div>`;
  }

  // PhonePe's later word on the payment the bill carries (a refund on a bill
  // inside closed books stays as filed), asked of the server as the box opens.
  function laterWord(b, box) {
    if (!text(b.transactionRef) || typeof PhonePe === 'undefined' || !PhonePe.laterWord) return;
    PhonePe.laterWord(b).then((words) => {
      const tags = box.querySelector('.sl-tags');
      if (!words || !tags || !tags.isConnected) return;
      tags.insertAdjacentHTML('afterend', `<p class="sl-pp" data-sl="pp">${esc(words)} — put it right with a credit note dated today.</p>`);
    }, () => {});
  }

  function open(bill) {
    const b = bill || {};
    hide();
    let done = null;
    // A bill the list already knows was returned needs no reading to withhold Delete and Edit.
    closeBox = Billing.modal(boxHtml(b, returned(b) ? [] : null), (back, close) => {
      done = close;
      const box = back.querySelector('.modal');
      box.classList.add('sl-modal');
      box.addEventListener('click', (e) => {
        const how = e.target.closest('[data-sl]');
        if (!how || !box.contains(how) || how.disabled) return;
        const act = how.dataset.sl;
        if (act === 'close') close();
        else if (act === 'print') {
          close();
          if (typeof Receipt !== 'undefined' && Receipt.show) Receipt.show(b, {});
        } else if (act === 'edit') {
          close();
          if (typeof hooks.edit === 'function') hooks.edit(b);
        } else if (act === 'delete') remove(b, box);
      });
      notesFor(b).then(({ bill: seen, notes }) => {
        if (!box.isConnected) return;
        box.querySelector('.sl-tags').innerHTML = tagsHtml(seen, notes);
        box.querySelector('.sl-actions').innerHTML = actionsHtml(seen, notes);
      });
      laterWord(b, box);
    }, () => { if (closeBox === done) closeBox = null; });
    return closeBox;
  }

  return { open, wire, restock, remove, deleteBill, hide, movesOf, notesOn, noteWords, noted, readNotes, notesFor };
})();
