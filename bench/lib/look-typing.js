// The keyboard look's pick box over a whole shelf: the items it lists (salts
// and barcodes as aliases) and the loop, run inside the page, that types the
// shelf's queries into the box letter by letter and times each keystroke.
'use strict';

// Runs inside a page with the look's frame up: a form with one pick box over
// the shelf, the box focused.
function pickOverShelf(meds) {
  const items = meds.map((m) => ({
    id: m.sku, label: m.name, sub: m.brand, right: String(m.quantity), alias: m.extra.salt + ' ' + m.barcode,
  }));
  TP.App.push({
    title: 'Stock Item',
    mount: (h) => {
      const box = TP.F.text('', { id: 'benchPick' });
      TP.Pick.bind(box, { title: 'List of Stock Items', items: () => items, create: () => null });
      h.append(TP.F.row('Name of Item', box));
    },
  });
  document.getElementById('benchPick').focus();
}

// Runs inside the page after `pickOverShelf`: the queries from `from` to `to`,
// each keystroke timed to style and layout done (the list ready to paint) and
// to the next frame.
async function typeInLook({ typed, from, to }) {
  const box = document.getElementById('benchPick');
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const ready = [];
  const painted = [];
  for (const word of typed.slice(from, to)) {
    box.value = '';
    box.dispatchEvent(new Event('input'));
    await nextFrame();
    for (const ch of word) {
      const t0 = performance.now();
      box.dispatchEvent(new KeyboardEvent('keydown', { key: ch, bubbles: true, cancelable: true }));
      box.value += ch;
      box.dispatchEvent(new Event('input'));
      document.body.getBoundingClientRect();
      ready.push(performance.now() - t0);
      await nextFrame();
      painted.push(performance.now() - t0);
    }
  }
  return { ready, painted, rows: document.querySelectorAll('#tpList .tp-lrow').length };
}

const stat = (a) => {
  const s = [...a].sort((x, y) => x - y);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1] };
};

const AIM = 16;
const ms = (x) => (x < 10 ? x.toFixed(1) : Math.round(x).toString());
const keys = (k) => `p50 ${ms(k.p50)} ms, p95 ${ms(k.p95)} ms, max ${ms(k.max)} ms`;
// One engine's figures, old beside new: {old, new} each {ready: [ms], painted: [ms]}.
function print(engine, r) {
  const line = (what, k) => {
    const now = stat(r.new[k]);
    console.log(`${engine}: ${what.padEnd(26)} old ${keys(stat(r.old[k])).padEnd(36)} new ${keys(now)}`
      + `  (aim: p95 under ${AIM} ms${now.p95 < AIM ? ', met' : ', NOT met'})`);
  };
  line(`keystroke to list ready (${r.new.ready.length})`, 'ready');
  line(`keystroke to next frame (${r.new.painted.length})`, 'painted');
}

module.exports = { pickOverShelf, typeInLook, stat, print };
