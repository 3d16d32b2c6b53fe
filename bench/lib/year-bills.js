// A year of bills up to today from a fixed seed, 6 lines each, some to
// registered firms, some across the state line, and a credit note on every
// fiftieth. Self-contained, so a page can run it: `(${yearBills})(opts)`.
// `varied` adds payment ways, customer names and IGST on the bills across the line.
'use strict';

function yearBills({ count, seed: start, varied }) {
  let seed = start;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const buyers = ['27AAACM1234K1ZN', '24AAACS9999Q1Z7', '29AABCT1332L1ZA'];
  const rates = [5, 12, 12, 18];
  const ways = ['cash', 'cash', 'upi', 'card', 'credit'];
  const now = new Date();
  const bills = [];
  for (let i = 0; i < count; i++) {
    const back = i % 12;
    const at = new Date(now.getFullYear(), now.getMonth() - back, 1 + Math.floor(rnd() * (back === 0 ? now.getDate() : 28)), 9 + Math.floor(rnd() * 12));
    const items = [];
    let total = 0;
    for (let k = 0; k < 6; k++) {
      const price = 20 + Math.floor(rnd() * 400);
      const qty = 1 + Math.floor(rnd() * 3);
      items.push({ productName: 'Medicine ' + Math.floor(rnd() * 3000), qty, price, total: price * qty, unit: 'Strip', gstType: 'include',
        gstRate: rates[Math.floor(rnd() * 4)], hsnCode: rnd() < 0.97 ? '3004' + String(1000 + Math.floor(rnd() * 40)) : '' });
      total += price * qty;
    }
    const grand = total - (i % 10 === 0 ? Math.round(total * 0.05) : 0);
    const iso = at.toISOString();
    const across = i % 23 === 0;
    const bill = { _id: 'bill' + i, invoiceId: 'INV-' + String(i + 1).padStart(5, '0'), date: iso, createdAt: iso, updatedAt: iso,
      paymentMethod: varied ? ways[i % 5] : 'cash' };
    if (varied) bill.customerName = i % 4 ? 'Customer ' + (i % 700) : '';
    Object.assign(bill, { items, subtotal: +(grand / 1.12).toFixed(2), gst: +(grand - grand / 1.12).toFixed(2), grandTotal: grand });
    if (varied) Object.assign(bill, { igst: across ? +(grand - grand / 1.12).toFixed(2) : 0, placeOfSupply: across ? '29' : '' });
    Object.assign(bill, { customerGstin: i % 15 === 0 ? buyers[i % 3] : '', customerState: across ? 'Karnataka' : '' });
    bills.push(bill);
  }
  const notes = bills.filter((_, i) => i % 50 === 7).map((b, i) => ({ _id: 'cn' + i, creditNoteId: 'CN-' + (i + 1), date: b.date,
    originalInvoiceId: b.invoiceId, items: b.items.slice(0, 2).map((it) => Object.assign({}, it)) }));
  return { bills, notes };
}

module.exports = { yearBills };
