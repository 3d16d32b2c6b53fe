// The shared bill cache: every sale bill, read once while the page lives
// through the kept copy "invoices" (kept rows answered first, the changes since
// asked behind them). Screens that need the shop's bills ask here, so one read
// serves them all. "ph-bills" tells them fresh rows have landed.
const Reports = (() => {
  let bills = null;
  let running = null;
  let generation = 0;

  const tell = () => { try { window.dispatchEvent(new Event('ph-bills')); } catch { /* no page to tell */ } };

  function load(force) {
    if (bills && !force) return Promise.resolve(bills);
    if (running && !force) return running;
    const gen = ++generation;
    const p = (async () => {
      const first = await Shelf.read('invoices', API.invoices, (fresh) => {
        if (gen !== generation || fresh.failed) return;
        bills = fresh.rows;
        tell();
      });
      if (gen === generation) {
        bills = first.rows;
        if (!first.warm) tell();
      }
      return first.rows;
    })();
    running = p;
    p.then(() => { if (running === p) running = null; }, () => { if (running === p) running = null; });
    return p;
  }

  function forget() {
    generation++;
    bills = null;
    running = null;
  }

  return { load, forget };
})();
