// The shelf's ranking alone, old beside new, in headless Chromium: each
// keystroke of the counter's words ranked over 3,000 and 12,000 medicines, the
// first letters of words apart (they land on most of the shelf). The old
// search.js is read from commit OLD at run time; old and new pages rank in
// turns in one run. Prints figures; passes or fails nothing.
'use strict';
const os = require('node:os');
const path = require('node:path');
const { startBrowser } = require('../tests/lib/browser');
const { oldFile } = require('../tests/lib/old-code');
const { ROOT } = require('../tests/lib/service');
const { shelfOf, WORDS, pct, fmt } = require('./lib/typing');
const { shares, inTurns } = require('./lib/turns');

const OLD = process.env.NURVO_BENCH_OLD || '6904ac6';
const FILE = 'web/js/medicines/search.js';
const SIZES = [3000, 12000];
const KEYS = 400;
const ROUNDS = 4;
const TYPED = shares(WORDS, KEYS, ROUNDS);

// Runs inside the page: every keystroke of the words from `from` to `to` ranked
// as the counter ranks it (12 rows), timed.
function rankInPage({ words, from, to }) {
  const first = [];
  const rest = [];
  for (const w of words.slice(from, to)) {
    for (let i = 1; i <= w.length; i++) {
      const t0 = performance.now();
      Search.rank(window.benchShelf, w.slice(0, i), 12);
      (i === 1 ? first : rest).push(performance.now() - t0);
    }
  }
  return { first, rest };
}

(async () => {
  console.log(`Search.rank, old = ${OLD}; ${KEYS} keystrokes in ${ROUNDS} turns each; load ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  const b = await startBrowser();
  try {
    const page = {};
    for (const which of ['old', 'new']) {
      page[which] = await b.open({ scripts: [] });
      await page[which].evaluate(() => {
        window.Bill = { stockOf: (p) => ((p.extra && p.extra.batches) || []).reduce((s, x) => s + (Number(x.stock) || 0), 0) };
      });
      await page[which].addScriptTag({ path: which === 'old' ? oldFile(FILE, OLD) : path.join(ROOT, FILE) });
    }
    for (const size of SIZES) {
      for (const which of ['old', 'new']) await page[which].evaluate((meds) => { window.benchShelf = meds; }, shelfOf(size));
      const turns = await inTurns(ROUNDS, (which, round) => page[which].evaluate(rankInPage, { words: TYPED.words, ...TYPED.share(round) }));
      const of = (which, part) => turns[which].flatMap((t) => t[part]).sort((a, c) => a - c);
      for (const [part, what] of [['first', 'a word\'s first letter'], ['rest', 'the letters after it']]) {
        const line = (which) => { const s = of(which, part); return `p50 ${fmt(pct(s, 50))}, p95 ${fmt(pct(s, 95))}`; };
        console.log(`Chromium: ${size.toLocaleString('en-IN')} medicines, ${what} (${of('new', part).length})`.padEnd(64)
          + `old ${line('old').padEnd(30)} new ${line('new')}`);
      }
    }
  } finally {
    await b.close();
  }
  console.log(`load at the end ${os.loadavg()[0].toFixed(1)}`);
})().then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
