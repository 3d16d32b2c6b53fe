// The supplier's bill a sheet of stock came on: the panel under the review,
// its figures by the purchase's own rule, the cost each row goes on the shelf
// at, and the purchase filed for the rows that went in.
(() => {
  const _in = Bulk._in;
  const { state, text, trim, esc, num, flat, isObj } = _in;

  const claimsGst = () => typeof Settings !== 'undefined' && typeof Settings.claimsGst === 'function' && !!Settings.claimsGst();

  // A row's rate before GST, from the Cost column as the panel says it is written.
  const basicOf = (r, panel) => (panel && panel.gstOnTop ? num(r.purchasePrice)
    : Money.roundAt(Money.taxableOfLine(num(r.purchasePrice), 'include', num(r.gstRate)), 6));

  // What one unit goes on the shelf at, as the purchase screen costs it: without
  // GST when the shop claims it back, with it when it does not. A sheet with no
  // supplier's bill is a price list on the shop's own footing, taken as it is.
  function shelfCost(r) {
    const p = state.bill || {};
    if (!trim(p.supplier) || !(num(r.purchasePrice) > 0)) return num(r.purchasePrice);
    const unit = { rate: basicOf(r, p), qty: 1, gstRate: num(r.gstRate) };
    return Money.roundAt(Money.netRate(unit, { creditable: claimsGst() }), 4);
  }

  // Each row its stock at its rate before GST, GST on top, the bill's discount off the whole.
  function billTotals(rows, panel) {
    const p = panel || {};
    const lines = (rows || []).map((r) => ({ qty: num(r.stock), rate: basicOf(r, p), gstRate: num(r.gstRate) }));
    const t = Money.purchaseTotals(lines, { billDiscount: Math.max(0, num(p.discount)) });
    const payable = Money.round2(t.payable);
    const paid = Money.round2(Math.min(Math.max(0, num(p.paid)), payable));
    return { goods: Money.round2(t.taxable), discount: Money.round2(t.billDiscount), tax: Money.round2(t.tax), payable, paid, due: Money.round2(payable - paid) };
  }
  const untaxed = (rows) => (rows || []).filter((r) => num(r.purchasePrice) > 0 && num(r.stock) > 0 && !(num(r.gstRate) > 0)).length;

  // The paid figure goes as `paidAmount`: the service files it as one payment of the bill's day.
  async function fileBill(rows, byName, panel) {
    const t = billTotals(rows, panel);
    const name = trim(panel.supplier);
    let vendorId = trim(panel.vendorId);
    if (!vendorId && typeof Suppliers !== 'undefined') {
      const card = await Suppliers.resolve(name, true);
      if (card && card.id) vendorId = card.id;
    }
    const body = {
      vendorName: name, billNo: trim(panel.billNo), billDate: Dates.dayStartIso(trim(panel.billDate) || Dates.today()),
      app: 'pharmacy', stockApplied: true,
      items: rows.map((r) => {
        const rate = basicOf(r, panel);
        const item = {
          productName: trim(r.name), qty: num(r.stock), free: 0, unitPrice: rate,
          total: rate * num(r.stock), unit: trim(r.unit) || 'Strip', batchNo: trim(r.batchNo),
          expiryDate: trim(r.expiryDate), mrp: num(r.mrp), gstRate: num(r.gstRate) > 0 ? num(r.gstRate) + '%' : '',
        };
        const id = byName.get(flat(r.name));
        return id ? Object.assign({ productId: id }, item) : item;
      }),
      subtotal: t.goods, gst: t.tax, discount: t.discount, grandTotal: t.payable, paidAmount: t.paid, paymentMethod: panel.payMethod || 'cash',
    };
    if (vendorId) body.vendorId = vendorId;
    const a = await API.request('/purchases', { method: 'POST', body, noLock: true });
    try {
      if (typeof Suppliers !== 'undefined') await Suppliers.purchases(true);
      if (typeof SupplierHistory !== 'undefined' && typeof SupplierHistory.forget === 'function') SupplierHistory.forget();
    } catch { /* the lists are read again when next opened */ }
    const filed = isObj(a && a.purchase) ? a.purchase : {};
    return Object.assign(t, { legs: (Array.isArray(filed.payments) ? filed.payments : []).filter(isObj) });
  }

  // What was filed, the money paid as the service filed it.
  const WAYS = { cash: 'cash', upi: 'UPI', bank: 'bank transfer', cheque: 'cheque' };
  function filedWords(name, t) {
    const m = Money.money;
    const legs = Array.isArray(t.legs) ? t.legs : [];
    const paid = Money.round2(legs.reduce((s, l) => s + num(l.amount), 0));
    const ways = [...new Set(legs.map((l) => WAYS[text(l.method)] || text(l.method)))].join(' and ');
    const due = Money.round2(t.payable - paid);
    const head = `Filed as a purchase from ${name} — ${m(t.payable)}`;
    if (!(paid > 0)) return due > 0 ? `${head}, of which ${m(due)} is still owed.` : `${head}, paid in full.`;
    return due > 0 ? `${head}: ${m(paid)} paid by ${ways}, ${m(due)} still owed.` : `${head}, paid in full by ${ways}.`;
  }

  function billPanel(good) {
    const b = state.bill;
    const on = !!trim(b.supplier);
    const t = billTotals(good, b);
    const way = (v, l) => `<option value="${v}"${b.payMethod === v ? ' selected' : ''}>${l}</option>`;
    let h = `<fieldset class="bi-bill${on ? ' on' : ''}" data-billpanel><legend>Did this come off a supplier's bill?</legend>`
      + '<p class="hint">Name the supplier and this is filed as a PURCHASE too — it goes on their ledger, into the purchase report and into Payments to pay. Leave it blank to just load the stock.</p>'
      + `<div class="bi-billgrid"><label>Supplier<input data-bill="supplier" value="${esc(b.supplier)}" placeholder="Start typing — pick or add" autocomplete="off"></label>`
      + `<label>Bill no.<input data-bill="billNo" value="${esc(b.billNo)}" placeholder="Their invoice number"></label>`
      + `<label>Bill date<input ${Dates.dayBox(b.billDate)} data-bill="billDate"></label>`
      + `<label>Discount on the bill<input data-bill="discount" inputmode="decimal" value="${b.discount || ''}" placeholder="0"></label>`
      + `<label>The Cost column is<select data-bill="gstOnTop"><option value=""${b.gstOnTop ? '' : ' selected'}>Landed — GST already in it</option><option value="1"${b.gstOnTop ? ' selected' : ''}>Basic rate — add GST on top</option></select></label>`
      + `<label>Paid now<input data-bill="paid" inputmode="decimal" value="${b.paid || ''}" placeholder="0"></label>`
      + `<label>Paid by<select data-bill="payMethod">${way('cash', 'Cash')}${way('upi', 'UPI')}${way('bank', 'Bank')}${way('cheque', 'Cheque')}${way('credit', 'On credit')}</select></label></div>`;
    if (on) {
      const m = (v) => Money.money(v);
      h += `<div class="bi-sums" data-sums><span>Goods <b>${m(t.goods)}</b></span>`
        + (t.tax > 0 ? `<span>GST <b>+${m(t.tax)}</b></span>` : '')
        + (t.discount > 0 ? `<span>Discount <b>−${m(t.discount)}</b></span>` : '')
        + `<span>Bill total <b>${m(t.payable)}</b></span><span>Paid <b>${m(t.paid)}</b></span><span class="${t.due > 0 ? 'bad' : ''}">Still owed <b>${m(t.due)}</b></span></div>`;
      const u = untaxed(good);
      if (b.gstOnTop && u) h += `<p class="hint">${u} of ${good.length} rows carry no GST rate, so no tax was added to them. Map a GST column above, or set the rate on those rows, and this total will move.</p>`;
      const k = good.filter((r) => !(num(r.purchasePrice) > 0) || !(num(r.stock) > 0)).length;
      if (k) h += `<p class="hint">${k} of ${good.length} rows have no cost or no quantity, so they add nothing to the bill total. The medicines still go in — only the money leaves them out.</p>`;
    }
    return h + '</fieldset>';
  }

  function wireBill(v) {
    const b = state.bill;
    const boxOf = (k) => v.querySelector(`[data-bill="${k}"]`);
    const sup = boxOf('supplier');
    if (typeof Suppliers !== 'undefined' && Suppliers.attachPicker) {
      Suppliers.attachPicker(sup, (card) => {
        if (!card) return;
        b.supplier = card.name; b.vendorId = card.id || '';
        _in.drawStep2();
      });
    }
    sup.addEventListener('change', () => {
      const t = trim(sup.value);
      if (t === b.supplier) return;
      const card = typeof Suppliers !== 'undefined' ? Suppliers.find(t) : null;
      b.supplier = t;
      b.vendorId = card && card.id && flat(card.name) === flat(t) ? card.id : '';
      _in.drawStep2();
    });
    for (const k of ['discount', 'paid']) boxOf(k).addEventListener('change', () => { b[k] = Math.max(0, Money.sheetFigure(boxOf(k).value) || 0); _in.drawStep2(); });
    boxOf('gstOnTop').addEventListener('change', () => { b.gstOnTop = !!boxOf('gstOnTop').value; _in.drawStep2(); });
    for (const k of ['billNo', 'billDate', 'payMethod']) boxOf(k).addEventListener('change', () => { b[k] = trim(boxOf(k).value); });
  }

  Object.assign(_in, { shelfCost, billPanel, wireBill, filedWords });
  Object.assign(Bulk, { billTotals, untaxed, fileBill, filedWords, shelfCost });
})();
