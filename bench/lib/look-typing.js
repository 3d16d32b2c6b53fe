// The keyboard look's pick box over a whole shelf: the items it lists (salts
// and barcodes as aliases) and the loop, run inside the page, that types the
// shelf's queries into the box letter by letter and times each keystroke.
'use strict';

// Runs inside a page with the look's frame up. Each keystroke is timed to
// style and layout done (the list ready to paint) and to the next frame.
async function typeInLook({ meds, typed, most }) {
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
  const box = document.getElementById('benchPick');
  box.focus();
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const ready = [];
  const painted = [];
  for (const word of typed) {
    if (painted.length >= most) break;
    box.value = '';
    box.dispatchEvent(new Event('input'));
    await nextFrame();
    for (const ch of word) {
      if (painted.length >= most) break;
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
  const stat = (a) => {
    const s = [...a].sort((x, y) => x - y);
    const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return { n: s.length, p50: at(0.5), p95: at(0.95), max: s[s.length - 1] };
  };
  return { ready: stat(ready), painted: stat(painted), rows: document.querySelectorAll('#tpList .tp-lrow').length };
}

const AIM = 16;
const ms = (x) => (x < 10 ? x.toFixed(1) : Math.round(x).toString());
function print(engine, r) {
  const line = (what, k) => console.log(`${engine}: ${what.padEnd(30)} p50 ${ms(k.p50)} ms, p95 ${ms(k.p95)} ms, max ${ms(k.max)} ms`
    + `  (aim: p95 under ${AIM} ms${k.p95 < AIM ? ', met' : ', NOT met'})`);
  line(`keystroke to list ready (${r.ready.n})`, r.ready);
  line(`keystroke to next frame (${r.painted.n})`, r.painted);
}

module.exports = { typeInLook, print, MOST: 200 };
