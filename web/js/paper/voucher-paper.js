// Receipts and payment vouchers on paper, drawn from what was saved: one
// layout for both kinds, on the shop's own paper, never touching the money.
const VoucherPaper = (() => {
  const NOTHING = 0.004;
  const text = (v) => (v == null ? '' : String(v)).trim();
  const num = (v) => Money.num(v);
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

  const KINDS = {
    receipt: { title: 'RECEIPT', who: 'Received with thanks from', against: 'Against', owed: 'Still due from them',
      clear: 'Nothing more is due', sign: "Customer's signature", print: 'Receipt', word: 'receipt', dir: 'into ' },
    payment: { title: 'PAYMENT VOUCHER', who: 'Paid to', against: 'Against their bill', owed: 'Still owed to them',
      clear: 'Nothing more is owed to them', sign: "Receiver's signature", print: 'Payment voucher', word: 'payment voucher', dir: 'from ' },
  };
  const kindOf = (v) => KINDS[v && v.kind === 'payment' ? 'payment' : 'receipt'];
  const METHODS = { cash: 'Cash', upi: 'UPI', bank: 'Bank', card: 'Card', cheque: 'Cheque', 'bank transfer': 'Bank transfer',
    neft: 'NEFT', rtgs: 'RTGS', imps: 'IMPS', wallet: 'Wallet' };
  const methodWord = (m) => (text(m) ? METHODS[text(m).toLowerCase()] || text(m) : 'Cash');

  // "₹1,25,000.00": Indian grouping, two decimals.
  const rupees = (n) => {
    const v = Money.round2(n);
    const [whole, dec] = Math.abs(v).toFixed(2).split('.');
    const grouped = whole.length > 3 ? whole.slice(0, -3).replace(/\B(?=(\d{2})+(?!\d))/g, ',') + ',' + whole.slice(-3) : whole;
    return (v < 0 ? '-' : '') + '₹' + grouped + '.' + dec;
  };
  const inWords = (amount) => { const w = Money.words(amount); return w.charAt(0).toUpperCase() + w.slice(1); };

  function byLine(v) {
    const parts = (Array.isArray(v.parts) ? v.parts : []).filter((p) => p && num(p.amount) > NOTHING);
    const out = [];
    if (parts.length > 1) out.push(parts.map((p) => methodWord(p.method) + ' ' + rupees(p.amount)).join(' + '));
    else if (parts.length === 1) out.push(methodWord(parts[0].method));
    if (text(v.account)) out.push(kindOf(v).dir + text(v.account));
    const refs = parts.map((p) => text(p.reference)).filter(Boolean);
    if (refs.length) out.push('Ref. ' + refs.join(', '));
    return out.join(' · ');
  }

  function againstLine(v) {
    const out = (Array.isArray(v.against) ? v.against : []).filter((a) => a && num(a.amount) > NOTHING).map((a) => {
      const no = text(a.billNo);
      const what = no.toLowerCase() === 'opening' ? 'Opening balance' : no ? 'Bill ' + no : 'A bill';
      return what + ' — ' + rupees(a.amount);
    });
    if (num(v.onAccount) > NOTHING) out.push('On account (advance) — ' + rupees(v.onAccount));
    return out.join(' · ');
  }

  function fromPayment(p, extra) {
    const pay = p || {};
    const allocations = (Array.isArray(pay.allocations) ? pay.allocations : []).map((a) => ({ billNo: a && a.billNo, amount: num(a && a.amount) }));
    const amount = num(pay.amount);
    const onAccount = Math.max(0, Money.round2(amount - allocations.reduce((s, a) => s + a.amount, 0)));
    return {
      kind: pay.direction === 'given' ? 'payment' : 'receipt',
      numbers: text(pay.voucherNo) ? [text(pay.voucherNo)] : [],
      date: pay.date, party: pay.partyName, amount,
      parts: [{ method: pay.method, amount, reference: pay.reference }],
      against: allocations, onAccount, note: pay.note,
      ...(extra || {}),
    };
  }

  function paperOf() {
    const p = typeof Settings !== 'undefined' ? text(Settings.get('paper')) : '';
    if (p === 'thermal' || p === 'thermal58') return { roll: true, size: p === 'thermal58' ? '58mm auto' : '80mm auto', margin: '3mm' };
    return { roll: false, size: p === 'a5' ? 'A5' : p === 'letter' ? 'Letter' : 'A4', margin: '10mm' };
  }

  const dayOf = (v) => {
    const d = new Date(String(v || '').length === 10 ? v + 'T12:00:00' : v);
    if (!v || Number.isNaN(d.getTime())) return '';
    return [d.getDate(), d.getMonth() + 1].map((n) => String(n).padStart(2, '0')).join('-') + '-' + d.getFullYear();
  };

  function html(voucher, roll) {
    const v = voucher || {};
    const k = kindOf(v);
    const shop = typeof Settings !== 'undefined' ? Settings.shop() : {};
    const name = text(shop.shopName || shop.name);
    const regs = [text(shop.phone) ? 'Ph ' + text(shop.phone) : '', text(shop.gstin) ? 'GSTIN ' + text(shop.gstin) : '',
      text(shop.drugLicense) ? 'D.L. ' + text(shop.drugLicense) : ''].filter(Boolean).join(' · ');
    const numbers = (Array.isArray(v.numbers) ? v.numbers : []).map(text).filter(Boolean);
    const onlyAdvance = !(Array.isArray(v.against) ? v.against : []).some((a) => a && num(a.amount) > NOTHING) && num(v.onAccount) > NOTHING;
    const rows = [
      [k.who, `<b>${esc(text(v.party) || '—')}</b>${text(v.phone) ? `<small> · ${esc(v.phone)}</small>` : ''}`],
      ['The sum of', esc(inWords(v.amount))],
      ['By', esc(byLine(v))],
      [onlyAdvance ? 'Kept as' : k.against, esc(againstLine(v))],
      ['Note', esc(text(v.note))],
    ].filter(([, words]) => words !== '');
    const left = v.left != null && v.left !== '' && Number.isFinite(Number(v.left)) ? Number(v.left) : null;
    const still = left === null ? '' : left > NOTHING ? `<div class="vp-left">${esc(k.owed)} <b>${esc(rupees(left))}</b></div>` : `<div class="vp-left">${esc(k.clear)}</div>`;
    return `<div class="paper vp-paper${roll ? ' p-thermal vp-roll' : ' vp-page'}">` +
      `<div class="vp-top"><div class="vp-shop"><div class="vp-name">${esc(name)}</div>${text(shop.address) ? `<div>${esc(shop.address)}</div>` : ''}` +
      `${regs ? `<div>${esc(regs)}</div>` : ''}</div><div class="vp-kind"><div class="vp-title">${k.title}</div>` +
      `${numbers.length ? `<div>No. ${esc(numbers.join(', '))}</div>` : ''}<div>Date ${esc(dayOf(v.date))}</div></div></div>` +
      `<div class="vp-lines">${rows.map(([cap, words]) => `<div class="vp-line"><span class="vp-cap">${esc(cap)}</span><span>${words}</span></div>`).join('')}</div>` +
      `<div class="vp-sum"><div class="vp-amount">${esc(rupees(v.amount))}</div>${still}</div>` +
      `<div class="vp-signs"><div class="vp-sign">${esc(k.sign)}</div><div class="vp-sign">For ${esc(name || 'the shop')}<br>Authorised signatory</div></div></div>`;
  }

  function print(voucher) {
    if (typeof Printer === 'undefined' || !Printer || typeof Printer.sheet !== 'function') return Promise.resolve(null);
    const v = voucher || {};
    const p = paperOf();
    const numbers = (Array.isArray(v.numbers) ? v.numbers : []).map(text).filter(Boolean);
    return Promise.resolve(Printer.sheet(html(v, p.roll), { size: p.size, margin: p.margin, title: kindOf(v).print + (numbers.length ? ' ' + numbers.join(', ') : '') }));
  }

  function offer(voucher) {
    return new Promise((resolve) => {
      if (typeof Billing === 'undefined' || !Billing || typeof Billing.modal !== 'function') { resolve(false); return; }
      let answered = false;
      const answer = (v) => { if (!answered) { answered = true; resolve(v); } };
      const p = paperOf();
      const k = kindOf(voucher);
      Billing.modal(`<h3>Print the ${k.word}?</h3><div class="vp-preview"${p.roll ? ' style="width:300px"' : ''}>${html(voucher, p.roll)}</div>` +
        '<div class="modal-actions"><button type="button" class="ghost" data-vp="no">Not now <kbd>Esc</kbd></button>' +
        '<button type="button" class="primary" data-vp="yes">Print <kbd>Enter</kbd></button></div>', (back, close) => {
        const yes = back.querySelector('[data-vp="yes"]');
        const no = back.querySelector('[data-vp="no"]');
        yes.addEventListener('click', () => { answer(true); close(); print(voucher); });
        no.addEventListener('click', () => { answer(false); close(); });
        back.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || e.isComposing) return;
          e.preventDefault();
          (document.activeElement === no ? no : yes).click();
        });
        setTimeout(() => { if (back.isConnected) yes.focus(); }, 0);
      }, () => answer(false));
    });
  }

  async function after(voucher) {
    const how = typeof Settings !== 'undefined' ? text(Settings.get('voucherPrint')) || 'ask' : 'ask';
    if (how === 'never') return false;
    if (typeof Printer === 'undefined' || !Printer || typeof Printer.sheet !== 'function') return false;
    if (how === 'always') { print(voucher); return true; }
    return offer(voucher);
  }

  return { fromPayment, html, paperOf, print, offer, after, inWords, byLine, againstLine, KINDS };
})();
