// Duplicate party cards: the server finds them, moves everything onto the
// card kept and can put a merge back; this is the dialog and the count on the
// register's "Duplicates" button.
const Merge = (() => {
  const WORDS = {
    purchases: ['purchase', 'purchases'], debitNotes: ['debit note', 'debit notes'], payments: ['payment', 'payments'],
    expenses: ['expense', 'expenses'], jobCards: ['job card', 'job cards'], family: ['family card', 'family cards'],
    bills: ['bill', 'bills'], ledger: ['ledger line', 'ledger lines'], creditNotes: ['credit note', 'credit notes'],
    quotations: ['quotation', 'quotations'],
  };
  const text = (v) => String(v == null ? '' : v).trim();
  const num = (v) => Money.num(v);
  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const base = (kind) => (kind === 'vendor' ? '/vendors' : '/' + kind);
  const counts = new Map();
  const asking = new Map();

  function onIt(uses) {
    return Object.entries(uses || {}).filter(([, n]) => num(n) > 0)
      .map(([k, n]) => `${n} ${WORDS[k] ? WORDS[k][num(n) === 1 ? 0 : 1] : k}`).join(', ');
  }

  const groupsOf = async (kind, type) => {
    const a = await API.request(`${base(kind)}/duplicates?type=${encodeURIComponent(type)}`);
    return a && Array.isArray(a.groups) ? a.groups : [];
  };

  function write(button, n) {
    if (!button || !button.isConnected || !(n > 0)) return;
    button.textContent = `Duplicates · ${n}`;
    button.classList.add('marked');
    button.title = `${n}${n === 1 ? ' name is' : ' names are'} on more than one card — merge them into one`;
  }

  function badge(button, kind, type) {
    const key = kind + '|' + type;
    if (counts.has(key)) { write(button, counts.get(key)); return; }
    if (!asking.has(key)) {
      asking.set(key, groupsOf(kind, type).then((g) => { counts.set(key, g.length); return g.length; }).catch(() => { counts.set(key, 0); return 0; }));
    }
    asking.get(key).then((n) => write(button, n));
  }

  function open(kind, type, title, after) {
    const intro = 'The same name on more than one card. Merging puts everything on them — purchases, payments, notes — on the card you keep. No amount on any bill changes, and a merge can be undone.';
    Billing.modal(`<h3>${esc(title)}</h3><div class="sub">${esc(intro)}</div><div data-merge-body>Looking for duplicates…</div>`, (back, close) => {
      const host = back.querySelector('[data-merge-body]');
      const paint = async () => {
        let groups, merges = [];
        try { groups = await groupsOf(kind, type); } catch (e) { host.textContent = (e && e.message) || 'Could not look for duplicates'; return; }
        counts.set(kind + '|' + type, groups.length);
        try { const a = await API.request(`${base(kind)}/merges?limit=10`); merges = a && Array.isArray(a.merges) ? a.merges : []; } catch { merges = []; }
        const customer = type === 'customer';
        let html = groups.length ? '' : '<p>No duplicates — every name is on one card.</p>';
        groups.forEach((g, gi) => {
          const recs = Array.isArray(g.records) ? g.records : [];
          html += `<div class="merge-group" data-group="${gi}"><h4>${esc(g.name)} <span class="tag">${recs.length} cards${g.sure ? '' : ' · check first'}</span>`
            + `${g.sure ? '' : ` <span class="dir-small">${esc((g.reasons || []).join(', '))}</span>`}</h4>`
            + `<table class="grid"><thead><tr><th>Keep</th><th>Name</th><th>Phone</th><th>Address</th><th>GSTIN</th><th>On it</th><th class="num">${customer ? 'Spent' : 'Opening'}</th></tr></thead><tbody>`
            + recs.map((r) => {
              const m = num(r.money && (customer ? r.money.totalSpent : r.money.openingBalance));
              return `<tr><td><input type="radio" name="keep${gi}" value="${esc(r._id)}"${r._id === g.keep ? ' checked' : ''}></td><td>${esc(r.name)}</td><td>${esc(r.phone || '—')}</td>`
                + `<td>${esc(r.address || '—')}</td><td>${esc(r.gstin || '—')}</td><td>${esc(onIt(r.uses) || 'nothing yet')}</td><td class="num">${m > 0 ? Money.money(m) : '—'}</td></tr>`;
            }).join('')
            + `</tbody></table><button type="button" class="primary" data-merge="${gi}">Merge ${recs.length} cards into one</button></div>`;
        });
        if (merges.length) {
          html += '<h4>Merged recently</h4><ul class="merge-list">' + merges.map((m, i) => {
            const d = new Date(m.at);
            const when = Number.isNaN(d.getTime()) ? '' : d.toLocaleString('en-GB', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
            const n = (Array.isArray(m.names) ? m.names.length : 0) + 1;
            return `<li>${esc(when)} ${esc(m.name)} · ${n} cards made one — ${esc(onIt(m.moved) || 'nothing moved')} `
              + (m.undoneAt ? '<span class="tag">undone</span>' : `<button type="button" class="ghost" data-undo="${i}">Undo</button>`) + '</li>';
          }).join('') + '</ul>';
        }
        host.innerHTML = html;
        for (const b of host.querySelectorAll('[data-merge]')) {
          const g = groups[+b.getAttribute('data-merge')];
          b.addEventListener('click', async () => {
            const chosen = host.querySelector(`input[name="keep${b.getAttribute('data-merge')}"]:checked`);
            const keep = chosen ? chosen.value : g.keep;
            const merge = g.records.map((r) => r._id).filter((id) => id !== keep);
            if (!g.sure && !(await Billing.confirmBox(`Merge the ${g.records.length} “${g.name}” cards anyway?`,
              esc(`They have ${(g.reasons || []).join(', ')} — they may be different people. Merge only if it is one party.`)))) return;
            b.disabled = true;
            try {
              const a = await API.request(`${base(kind)}/merge`, { method: 'POST', body: { keep, merge, force: !g.sure } });
              const kept = g.records.find((r) => r._id === keep) || {};
              const moved = onIt(a && a.moved);
              Billing.toast(`${kept.name || g.name}: one card now${moved ? ' — ' + moved : ''}`);
              if (typeof after === 'function') after();
              paint();
            } catch (e) { b.disabled = false; Billing.toast((e && e.message) || 'Could not merge them', true); }
          });
        }
        for (const b of host.querySelectorAll('[data-undo]')) {
          const m = merges[+b.getAttribute('data-undo')];
          b.addEventListener('click', async () => {
            const names = [m.name].concat(m.names || []).filter(Boolean).join(', ');
            if (!(await Billing.confirmBox('Undo this merge?', esc(`${names || 'The cards'} come back as cards of their own, with everything that was on them.`)))) return;
            b.disabled = true;
            try {
              const a = await API.request(`${base(kind)}/merge/${encodeURIComponent(m._id)}/undo`, { method: 'POST', body: {} });
              const n = num(a && a.restored);
              Billing.toast(`Undone — ${n}${n === 1 ? ' card' : ' cards'} back as ${n === 1 ? 'it was' : 'they were'}`);
              if (typeof after === 'function') after();
              paint();
            } catch (e) { b.disabled = false; Billing.toast((e && e.message) || 'Could not undo it', true); }
          });
        }
      };
      paint();
    });
  }

  return { badge, open, onIt, WORDS };
})();
