// A small shelf for the counter's tests: a strip with one batch, a capsule
// with three batches stored newest first, a strip with a barcode, and an H1
// medicine. Put on the server through the page's own service client, then the
// page is opened again so the counter reads it the way a shop starts the day.
'use strict';

const inMonths = (n) => {
  const d = new Date();
  const at = new Date(d.getFullYear(), d.getMonth() + n, 1);
  return `${String(at.getMonth() + 1).padStart(2, '0')}/${String(at.getFullYear()).slice(2)}`;
};

const SHELF = () => [
  { name: 'Dolo 650 Tablet', brand: 'Micro Labs', sellingPrice: 30.5, mrp: 30.5, purchasePrice: 20, gstType: 'include', gstRate: '5%',
    unit: 'Strip', hsnCode: '3004', quantity: 20,
    extra: { app: 'pharmacy', salt: 'Paracetamol (650mg)', unitsPerPack: 15, looseUnit: 'Tab',
      batches: [{ batchNo: 'DL24', expiryDate: inMonths(14), stock: 20, mrp: 30.5, cost: 20 }] } },
  { name: 'Amoxicillin 500 Capsule', brand: 'Cipla', sellingPrice: 95, mrp: 95, purchasePrice: 60, gstType: 'include', gstRate: '5%',
    unit: 'Strip', hsnCode: '3004', quantity: 25,
    extra: { app: 'pharmacy', salt: 'Amoxycillin (500mg)', unitsPerPack: 10, looseUnit: 'Cap',
      batches: [
        { batchNo: 'AM-NEW', expiryDate: inMonths(30), stock: 10, mrp: 98, cost: 62 },
        { batchNo: 'AM-MID', expiryDate: inMonths(20), stock: 10, mrp: 95, cost: 60 },
        { batchNo: 'AM-OLD', expiryDate: inMonths(8), stock: 5, mrp: 95, cost: 58 },
      ] } },
  { name: 'Cetzine 10 Tablet', brand: 'Dr Reddys', sellingPrice: 18, mrp: 18, purchasePrice: 11, gstType: 'include', gstRate: '18%',
    unit: 'Strip', hsnCode: '3004', quantity: 12, barcode: '8901234567894',
    extra: { app: 'pharmacy', salt: 'Cetirizine (10mg)', unitsPerPack: 10,
      batches: [{ batchNo: 'CZ9', expiryDate: inMonths(18), stock: 12, mrp: 18, cost: 11 }] } },
  { name: 'Alprax 0.25 Tablet', brand: 'Torrent', sellingPrice: 24, mrp: 24, purchasePrice: 15, gstType: 'include', gstRate: '5%',
    unit: 'Strip', hsnCode: '3004', quantity: 8,
    extra: { app: 'pharmacy', salt: 'Alprazolam (0.25mg)', schedule: 'H1', unitsPerPack: 15,
      batches: [{ batchNo: 'AX1', expiryDate: inMonths(12), stock: 8, mrp: 24, cost: 15 }] } },
];

async function stockShelf(page, products = SHELF()) {
  await page.evaluate(async (list) => {
    for (const p of list) await API.request('/products', { method: 'POST', body: p });
  }, products);
}

// The counter opened on the billing screen, the shelf read and the caret in the item box.
async function toCounter(page) {
  await page.reload();
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await page.waitForSelector('#shell:not([hidden])');
  await page.waitForFunction(() => typeof show === 'function');
  await page.evaluate(() => show('billing'));
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry'
    && Billing.skin && document.querySelector('#view-billing .bl'));
  await page.waitForFunction(() => document.querySelectorAll('#view-billing .bl').length === 1);
}

// The shop's medicines of these names, for the bills a test files itself to
// name: { name: id }. A name not on the shelf yet is put on without an MRP, the
// shop's own goods at its own price. `via` is the signed-in page or a `direct` client.
async function shelfIds(via, names) {
  const ask = typeof via === 'function' ? (method, path, body) => via(method, path, body)
    : (method, path, body) => via.evaluate(([m, p, b]) => API.request(p, { method: m, body: b }), [method, path, body]);
  const have = (await ask('GET', '/products?limit=1000')).products || [];
  const ids = {};
  for (const name of names) {
    const mine = have.find((m) => m.name === name);
    const made = mine || (await ask('POST', '/products', { name, category: 'General' })).product;
    ids[name] = String(made._id);
  }
  return ids;
}

module.exports = { SHELF, stockShelf, toCounter, inMonths, shelfIds };
