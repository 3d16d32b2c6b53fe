// The measurements the list benchmarks make inside a page, the same in
// headless Chromium and in the desktop web view. "old" is the list kept a
// record per row (MasterOld) and the ranking as it was (SearchOld); "new" is
// the page's own Master and Search.
const ListBench = (() => {
  const lists = { old: () => MasterOld, new: () => Master };
  const rankings = { old: () => SearchOld, new: () => Search };

  // Which file the list's install reads: the generated list or the shipped one.
  const realFetch = fetch.bind(globalThis);
  let file = '';
  globalThis.fetch = (url, ...rest) => realFetch(file && String(url).endsWith('data/master.tsv.gz') ? file : url, ...rest);

  async function install(which, from = '') {
    file = from;
    try {
      const t0 = performance.now();
      const rows = await lists[which]().install();
      return { rows, ms: performance.now() - t0 };
    } finally {
      file = '';
    }
  }

  const summary = (times) => {
    const s = times.slice().sort((a, b) => a - b);
    const at = (p) => s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
    return { n: s.length, p50: at(50), p95: at(95), max: s[s.length - 1] };
  };

  // Every query typed letter by letter; keystrokes of three characters or more
  // are timed. A list that makes its searched texts in the page's spare turns
  // (as the counter's idle time does after it opens) is given them first.
  async function keystrokes(which, typed) {
    const list = lists[which]();
    const t0 = performance.now();
    if (typeof list.warm === 'function') await list.warm();
    const ready = performance.now() - t0;
    const times = [];
    const answers = [];
    for (const q of typed) {
      for (let i = 1; i <= q.length; i++) {
        const text = q.slice(0, i);
        const t0 = performance.now();
        const rows = await list.search(text, 15);
        const ms = performance.now() - t0;
        if (text.trim().length >= 3) { times.push(ms); answers.push(rows.map((r) => r.name).join('|')); }
      }
    }
    return { ...summary(times), answered: answers.filter(Boolean).length, answers, ready };
  }

  async function firstSearch(which, query) {
    const t0 = performance.now();
    const rows = await lists[which]().search(query, 15);
    return { ms: performance.now() - t0, rows: rows.length };
  }

  function shelf(which, meds, typed) {
    const ranking = rankings[which]();
    const times = [];
    const answers = [];
    for (const q of typed) {
      for (let i = 1; i <= q.length; i++) {
        const t0 = performance.now();
        const found = ranking.rank(meds, q.slice(0, i), 40);
        times.push(performance.now() - t0);
        answers.push(found.map((m) => m.name).join('|'));
      }
    }
    return { ...summary(times), answers };
  }

  const heap = () => (performance.memory ? performance.memory.usedJSHeapSize : null);

  return { install, keystrokes, firstSearch, shelf, heap };
})();
