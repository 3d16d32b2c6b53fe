// Settings → Lock & password: the owner sets, tightens, loosens, changes or
// takes off the shop lock; staff see what it guards and nothing to press.
const LockPage = (() => {
  const GUARDS = Object.freeze([
    Object.freeze({ key: 'onOpen', label: 'When the app opens', moment: 'when the app opens',
      note: 'The small window that opens first asks for it before the counter is shown — on every computer of this shop. Signing in afresh with the account password skips it.' }),
    Object.freeze({ key: 'onDelete', label: 'Before anything is deleted', moment: 'before a delete',
      note: 'A bill, a medicine, a party, a payment, an expense, a purchase — any delete.' }),
    Object.freeze({ key: 'onEdit', label: 'Before a saved document is changed', moment: 'before a saved document is changed',
      note: 'Editing a bill, a purchase, a payment, an expense, a party, a staff member, a medicine\'s price or stock. Billing and purchases themselves are never stopped.' }),
  ]);

  const text = (v) => (v == null ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const toast = (w, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(w, bad); };
  const failed = (e, fallback) => (e && (e.refused || !e.offline) && e.message ? e.message : fallback);

  let host = null;

  function card(st) {
    if (!st.on) {
      return '<div class="lk-state off" data-state><b>No lock</b><div>Anybody signed in can open the app, and delete or change what they are allowed to. Set a password below and it is asked first — the owner\'s own login included.</div></div>';
    }
    const moments = GUARDS.filter((g) => st[g.key]).map((g) => g.moment).join(', ') || 'for nothing yet';
    return `<div class="lk-state on" data-state><b>The lock is on</b><div>It asks for the lock password ${esc(moments)} — on every computer of this shop, whoever is signed in.</div></div>`;
  }
  function switches(st, disabled, allOn) {
    return '<div class="lk-guards">' + GUARDS.map((g) => `<label class="lk-guard"><input type="checkbox" data-guard="${g.key}"`
      + `${(allOn || st[g.key]) ? ' checked' : ''}${disabled ? ' disabled' : ''}> <b>${esc(g.label)}</b>`
      + `<span class="sub">${esc(g.note)}</span></label>`).join('') + '</div>';
  }
  const ticked = (el) => Object.fromEntries(GUARDS.map((g) => [g.key, !!el.querySelector(`[data-guard="${g.key}"]`).checked]));

  async function draw(el) {
    host = el;
    el.innerHTML = '<div class="lk-page"><div class="pg-note">Reading the lock…</div></div>';
    await Lock.pull();
    if (host === el) paint();
  }

  function paint() {
    const el = host;
    const st = Lock.state();
    const owner = Lock.isOwner();
    let html = '<div class="lk-page">' + card(st);
    if (!owner) {
      html += (st.on ? switches(st, true) : '') + '<div class="pg-note">Only the owner can set, change or take off the lock.</div>';
    } else if (!st.on) {
      html += '<section data-part="set"><h3>Turn the lock on</h3>'
        + '<label class="field">Lock password<input type="password" data-k="pw" autocomplete="new-password"></label>'
        + '<label class="field">The same again<input type="password" data-k="pw2" autocomplete="new-password"></label>'
        + switches(st, false, true)
        + '<button type="button" class="primary" data-do="set">Turn the lock on</button>'
        + '<div class="sub">Not your account password — a second one, for the counter. Forgot it later? Your account password takes the lock off.</div>'
        + '<div class="lk-say" data-say="set"></div></section>';
    } else {
      html += '<section data-part="guard"><h3>What it asks for</h3>' + switches(st, false)
        + '<button type="button" class="primary" data-do="guard">Save</button><div class="lk-say" data-say="guard"></div></section>'
        + '<section data-part="change"><h3>Change the lock password</h3>'
        + '<label class="field">Now<input type="password" data-k="now"></label>'
        + '<label class="field">New<input type="password" data-k="new"></label>'
        + '<label class="field">New, again<input type="password" data-k="new2"></label>'
        + '<button type="button" data-do="change">Change the password</button><div class="lk-say" data-say="change"></div></section>'
        + '<section data-part="off"><h3>Turn the lock off</h3>'
        + '<label class="field">Lock password<input type="password" data-k="offpw"></label>'
        + '<button type="button" data-do="off">Turn the lock off</button><div class="lk-say" data-say="off"></div></section>'
        + '<section data-part="forgot"><h3>Forgot it?</h3><a href="#" data-do="forgot">Reset it with the account password</a></section>';
    }
    el.innerHTML = html + '</div>';
    const on = (what, fn) => { const b = el.querySelector(`[data-do="${what}"]`); if (b) b.addEventListener('click', (e) => { e.preventDefault(); fn(); }); };
    const val = (k) => text((el.querySelector(`[data-k="${k}"]`) || {}).value);
    const say = (part, words) => { const s = el.querySelector(`[data-say="${part}"]`); if (s) s.textContent = words; };

    on('set', async () => {
      const pw = val('pw');
      if (pw.length < Lock.MIN_LENGTH) return say('set', 'The lock password needs at least 4 characters.');
      if (pw !== val('pw2')) return say('set', 'The two passwords are not the same.');
      const g = ticked(el);
      try {
        await Lock.set(pw, g.onDelete, g.onEdit, g.onOpen);
        toast('The lock is on — every computer of this shop asks for it now');
        paint();
      } catch (e) { say('set', failed(e, 'The lock could not be set — is the internet on?')); }
    });
    on('guard', async () => {
      const g = ticked(el);
      // Loosening the lock is itself guarded.
      if (!(await Lock.ask('unlock', '/appdata/ph_lock'))) return say('guard', Lock.refusedWords('edit'));
      try {
        await Lock.guard(g.onDelete, g.onEdit, g.onOpen);
        toast('Saved — every computer of this shop follows it');
        paint();
      } catch (e) { say('guard', failed(e, 'Could not save — is the internet on?')); }
    });
    on('change', async () => {
      const now = await Lock.tryPassword(val('now'));
      if (!now.ok) return say('change', now.wrong ? now.say.replace(Lock.NOT_IT, 'The present lock password is not right.') : now.say);
      const pw = val('new');
      if (pw.length < Lock.MIN_LENGTH) return say('change', 'The new password needs at least 4 characters.');
      if (pw !== val('new2')) return say('change', 'The two new passwords are not the same.');
      const st2 = Lock.state();
      try {
        await Lock.set(pw, st2.onDelete, st2.onEdit, st2.onOpen);
        toast('The lock password is changed');
        paint();
      } catch (e) { say('change', failed(e, 'Could not change it — is the internet on?')); }
    });
    on('off', async () => {
      const right = await Lock.tryPassword(val('offpw'));
      if (!right.ok) return say('off', right.say);
      try {
        await Lock.remove();
        toast('The lock is off');
        paint();
      } catch (e) { say('off', failed(e, 'Could not take it off — is the internet on?')); }
    });
    on('forgot', () => resetDialog());
  }

  function resetDialog() {
    const html = '<h3>Reset the lock</h3>'
      + '<div class="sub">Type the account password — the one this shop signs in with. The lock comes off on every computer; set a new one afterwards.</div>'
      + '<label class="field">Account password<input type="password" data-k="acct"></label>'
      + '<div class="lk-say" data-say></div>'
      + '<div class="modal-actions"><button type="button" class="primary" data-yes>Take the lock off</button></div>';
    Billing.modal(html, (back, close) => {
      const yes = back.querySelector('[data-yes]');
      yes.addEventListener('click', async () => {
        yes.disabled = true;
        const r = await Lock.forgot(back.querySelector('[data-k="acct"]').value);
        yes.disabled = false;
        if (!r.ok) { back.querySelector('[data-say]').textContent = r.say; return; }
        close();
        toast('The lock is off — set a new one below');
        if (host) paint();
      });
    });
  }

  return { draw, GUARDS };
})();
