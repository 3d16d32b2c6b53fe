// Money.totals of a 200-line bill, as the tab strip runs it on every redraw.
// Prints the mean time per call; no pass or fail.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// Run in this process's own global scope, as a page runs it. A separate vm context
// (what the unit tests use) makes every global lookup (Number, Math) go through an
// interceptor and measures that instead: some twenty times slower.
const file = path.join(__dirname, '../web/js/core/money.js');
const Money = vm.runInThisContext(fs.readFileSync(file, 'utf8') + '\n;Money', { filename: file });
const SLABS = [0, 5, '5%', 12, '12%', 18, 28];
const TYPES = ['include', 'include', 'exclude', 'na'];
const lines = Array.from({ length: 200 }, (_, i) => ({
  qty: i % 17 === 0 ? -1 : 1 + (i % 5),
  price: 12.5 + (i * 7.31) % 480,
  disc: i % 3 === 0 ? 2.5 : 0,
  gstType: TYPES[i % TYPES.length],
  gstRate: SLABS[i % SLABS.length],
}));
const options = {
  discount: 5, discountIsPercent: true, extraOff: 10, roundOff: true, roundMode: 'nearest', roundTo: 1,
  charges: [{ name: 'Delivery', amount: '', usual: 30 }, { name: 'Packing', pct: 1 }],
};

const measure = (calls) => {
  let sink = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i += 1) sink += Money.totals(lines, options).grandTotal;
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  return { ms, sink };
};

measure(2000);                        // warm up the compiler
const calls = 20000;
const { ms, sink } = measure(calls);
console.log(`Money.totals, 200 lines: ${(ms / calls).toFixed(4)} ms per call (mean of ${calls}; aim under 0.2 ms)`);
if (!Number.isFinite(sink)) console.log('(the totals were not finite)');
