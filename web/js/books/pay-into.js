// Which money account (drawer, bank, UPI wallet) each way of paying goes into.
// A shop with one account is never asked. Each computer remembers its own
// choice: the front counter's drawer is not the back office's.
const PayInto = (() => {
  const STORE_KEY = 'ph_pay_into';
  const KINDS = Object.freeze({ cash: ['cash'], upi: ['wallet', 'bank'], card: ['bank'], bank: ['bank'], cheque: ['bank'] });
  const WORDS = Object.freeze({ cash: 'Cash', upi: 'UPI', card: 'Card', bank: 'Bank', cheque: 'Cheque' });
  const GROUP = Object.freeze({ cash: 'Cash drawers', bank: 'Bank accounts', wallet: 'UPI / wallets' });
  const ORDER = ['cash', 'bank', 'wallet'];

  let list = [];
  let running = null;
  let read = false;

  const text = (v) => String(v == null ? '' : v);
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const storage = () => { try { return globalThis.localStorage || null; } catch { return null; } };

  function load(fresh = false) {
    if (read && !fresh) return Promise.resolve(list);
    if (running) return running;
    running = (async () => {
      try {
        const ans = await API.request('/accounts');
        const rows = ans && Array.isArray(ans.accounts) ? ans.accounts : [];
        list = rows.filter((a) => a && typeof a === 'object' && text(a._id) && a.kind !== 'loan' && a.active !== false);
        read = true;
      } catch { /* the previous list stays */ }
      return list;
    })().finally(() => { running = null; });
    return running;
  }
  function forget() { list = []; read = false; }
  const all = () => list;
  const asks = () => list.length > 1;
  const byId = (id) => list.find((a) => text(a._id) === text(id)) || null;

  function kindsOf(way) {
    const own = KINDS[way] || [];
    return own.concat(ORDER.filter((k) => !own.includes(k)));
  }
  function choices(way) {
    const kinds = kindsOf(way);
    return kinds.flatMap((k) => list.filter((a) => a.kind === k)).concat(list.filter((a) => !kinds.includes(a.kind)));
  }

  function kept() {
    try { const v = JSON.parse((storage() && storage().getItem(STORE_KEY)) || '{}'); return v && typeof v === 'object' ? v : {}; } catch { return {}; }
  }
  function chosen(way) {
    if (!asks()) return '';
    const id = text(kept()[way]);
    return id && byId(id) ? id : '';
  }
  function remember(way, id) {
    try {
      const v = kept();
      if (text(id)) v[way] = text(id); else delete v[way];
      storage().setItem(STORE_KEY, JSON.stringify(v));
    } catch { /* this computer simply is not remembered */ }
  }

  function shown(way, pick) {
    const options = choices(way);
    if (!options.length) return '';
    const want = text(pick) || text(kept()[way]);
    if (want && byId(want)) return want;
    for (const k of KINDS[way] || []) {
      const ofKind = list.filter((a) => a.kind === k);
      const d = ofKind.find((a) => a.isDefault) || ofKind[0];
      if (d) return text(d._id);
    }
    return text(options[0]._id);
  }

  const nameOf = (id) => text(byId(id) && byId(id).name);
  const kindOf = (id) => text(byId(id) && byId(id).kind);

  // The way money into that account says it came: UPI into a bank stays UPI.
  function methodOf(id, was) {
    const a = byId(id);
    if (!a) return was;
    if (was && (KINDS[was] || []).includes(a.kind)) return was;
    return a.kind === 'cash' ? 'cash' : a.kind === 'wallet' ? 'upi' : 'bank';
  }

  function options(way, pick) {
    const on = shown(way, pick);
    const opt = (a) => `<option value="${esc(a._id)}"${text(a._id) === on ? ' selected' : ''}>${esc(a.name)}${a.isDefault ? ' (usual)' : ''}</option>`;
    const kinds = kindsOf(way);
    let html = '';
    for (const k of kinds) {
      const ofKind = list.filter((a) => a.kind === k);
      if (ofKind.length) html += `<optgroup label="${esc(GROUP[k] || k)}">${ofKind.map(opt).join('')}</optgroup>`;
    }
    return html + list.filter((a) => !kinds.includes(a.kind)).map(opt).join('');
  }

  return { KINDS, WORDS, GROUP, STORE_KEY, load, forget, all, asks, choices, chosen, remember, shown, nameOf, kindOf, methodOf, options };
})();
