// The Staff screen: who works at the shop, what each may open and their
// commission. Hidden from staff by the rail and the router, and it refuses to
// draw for them too: whoever can give themselves `staff` can give themselves the shop.
const StaffScreen = (() => {
  const PRESETS = Object.freeze({
    biller: Object.freeze(['billing', 'invoices', 'returns', 'parties', 'items', 'payments']),
    salesman: Object.freeze(['billing', 'orders', 'quotations', 'parties', 'items']),
    accountant: Object.freeze(['invoices', 'reports', 'payments', 'expenses', 'purchase', 'parties', 'items', 'money_view']),
    staff: Object.freeze(['billing', 'items']),
  });
  const ROLES = Object.freeze([
    ['biller', 'Biller — bills, returns, payments'],
    ['salesman', 'Salesman — bills, orders, estimates'],
    ['accountant', 'Accountant — reports, money, purchases'],
    ['staff', 'Staff — bills and the medicine list'],
  ]);
  // Grouped the way a shop thinks about them, not in the server's order.
  const SECTIONS = Object.freeze([
    ['At the counter', ['billing', 'invoices', 'returns', 'quotations', 'orders']],
    ['Changing a saved bill', ['edit_invoice', 'delete_invoice']],
    ['Stock', ['items', 'items_edit', 'purchase', 'stock']],
    ['People', ['parties', 'parties_edit']],
    ['Money', ['payments', 'expenses', 'money_view']],
    ['The office', ['reports', 'payroll', 'settings', 'staff']],
  ]);
  const ABOUT = Object.freeze({
    billing: ['Make a bill', 'Sell, hold and print'],
    invoices: ['Bill history', 'Look up and reprint a past bill'],
    returns: ['Returns', 'Take goods back and credit them'],
    quotations: ['Estimates', ''],
    orders: ['Purchase orders', ''],
    edit_invoice: ['Edit a saved bill', 'Change a bill after it was made'],
    delete_invoice: ['Delete a bill', 'This is how a till is emptied quietly'],
    items: ['See the medicines', ''],
    items_edit: ['Add or edit a medicine', 'Including its price'],
    purchase: ['Purchase entry', 'Enter a distributor bill'],
    stock: ['Stock', 'Adjust what is on the shelf'],
    parties: ['See customers and suppliers', ''],
    parties_edit: ['Add or edit a party', ''],
    payments: ['Payments', 'Collect, pay and record'],
    expenses: ['Expenses', ''],
    money_view: ['Cost and profit', 'What the goods cost, and what is made on them'],
    reports: ['Reports', 'Sale, GST, day book'],
    payroll: ['Payroll', 'Salary and attendance'],
    settings: ['Settings', 'Shop details, invoice design, printers'],
    staff: ['Staff and their access', 'Anybody with this can give themselves everything'],
  });
  const ORDER = SECTIONS.flatMap(([, keys]) => keys);

  const text = (v) => (v == null ? '' : String(v));
  const esc = (v) => text(v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const idOf = (r) => text(r && (r._id != null ? r._id : r.id));
  const canManage = () => typeof Perms === 'undefined' || Perms.has('staff');
  const toast = (w, bad) => { if (typeof Billing !== 'undefined' && Billing.toast) Billing.toast(w, bad); };
  const failed = (e, fallback) => (e && e.message ? e.message : fallback);
  const lastTen = (v) => text(v).replace(/\D/g, '').slice(-10);
  const number = (v) => { const n = Number(text(v).trim()); return text(v).trim() !== '' && Number.isFinite(n) ? n : 0; };

  let host = null;
  let list = [];
  let error = '';
  let reading = false;

  async function read() {
    reading = true; paint();
    try {
      const ans = await API.request('/staff');
      const rows = ans && (Array.isArray(ans.staff) ? ans.staff : ans.data);
      list = Array.isArray(rows) ? rows : [];
      error = '';
    } catch (e) {
      list = [];
      error = failed(e, 'Could not read the staff list');
    }
    reading = false;
    paint();
  }

  function draw(el) {
    host = el;
    list = []; error = '';
    if (!canManage()) {
      el.innerHTML = '<div class="pg-head"><div class="pg-title">STAFF</div></div>'
        + '<div class="pg-note">Only the owner can set who works here.</div>';
      return Promise.resolve();
    }
    return read();
  }

  function paint() {
    if (!host || !canManage()) return;
    const rows = list.map((s) => {
      const n = Array.isArray(s.permissions) ? s.permissions.length : 0;
      return `<tr data-id="${esc(idOf(s))}"><td>${esc(text(s.name).trim() || '—')}</td><td>${esc(s.phone)}</td>`
        + `<td>${esc(text(s.role).trim() || 'staff')}</td>`
        + `<td>${n ? n : '<span class="st-none">nothing yet</span>'}</td>`
        + '<td><button type="button" data-access>Access</button></td>'
        + '<td><button type="button" data-remove title="Remove">×</button></td></tr>';
    }).join('');
    host.innerHTML = '<div class="pg-head"><div class="pg-title">STAFF</div>'
      + '<div class="pg-sub">Who works here, and what each of them may open. The counter hides what a person cannot use, and the server refuses it even if they find another way in.</div></div>'
      + '<div class="topbar"><button type="button" data-refresh>Refresh</button>'
      + '<button type="button" class="primary" data-add>Add someone</button></div>'
      + (reading ? '<div class="pg-note" data-reading>Reading the list…</div>' : '')
      + (error ? `<div class="pg-note bad" data-error>${esc(error)}</div>` : '')
      + '<div class="tablewrap"><table class="grid"><thead><tr><th>Name</th><th>Phone</th><th>Started as</th><th>Can open</th><th></th><th></th></tr></thead>'
      + `<tbody>${rows}</tbody></table>`
      + (!reading && !error && !list.length ? '<div class="pg-note" data-empty>Nobody yet. Somebody added here signs in at any counter with the shop\'s number, their own, and the password you set.</div>' : '')
      + '</div>';
    host.querySelector('[data-refresh]').addEventListener('click', () => read());
    host.querySelector('[data-add]').addEventListener('click', () => add());
    for (const tr of host.querySelectorAll('tr[data-id]')) {
      const s = list.find((x) => idOf(x) === tr.dataset.id);
      tr.querySelector('[data-access]').addEventListener('click', () => access(s));
      tr.querySelector('[data-remove]').addEventListener('click', () => removeOne(s));
    }
  }

  function add() {
    const html = '<h3>Add someone</h3><div class="sub">They sign in with the shop\'s number, their own, and this password. What they may open can be changed any time.</div>'
      + '<label class="field">Name *<input data-k="name" data-first></label>'
      + '<label class="field">Their phone *<input data-k="phone" inputmode="numeric" maxlength="16"></label>'
      + '<label class="field">Password *<input data-k="password" type="password" placeholder="You will tell them this"></label>'
      + '<label class="field">Start them as<select data-k="role">'
      + ROLES.map(([v, w]) => `<option value="${v}">${esc(w)}</option>`).join('') + '</select></label>'
      + '<label class="field">Commission, % of what they bill (0 = none)<input data-k="commission" inputmode="decimal" placeholder="0"></label>'
      + '<div class="sub">This only decides what they START with. Every box can be ticked or unticked afterwards.</div>'
      + '<div class="st-say bad" data-say></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button>'
      + '<button type="button" class="primary" data-yes>Add</button></div>';
    Billing.modal(html, (back, close) => {
      const v = (k) => back.querySelector(`[data-k="${k}"]`).value;
      const say = back.querySelector('[data-say]');
      const yes = back.querySelector('[data-yes]');
      back.querySelector('[data-cancel]').addEventListener('click', () => close());
      yes.addEventListener('click', async () => {
        const name = text(v('name')).trim();
        const phone = lastTen(v('phone'));
        const password = text(v('password'));
        if (!name) { say.textContent = 'A name is needed.'; return; }
        if (phone.length !== 10) { say.textContent = 'A 10-digit phone number is needed.'; return; }
        if (password.length < 4) { say.textContent = 'A password of at least four characters.'; return; }
        const role = v('role');
        yes.disabled = true;
        try {
          await API.request('/staff', { method: 'POST', body: {
            name, phone, password, role, permissions: [...(PRESETS[role] || [])], commission: number(v('commission')) } });
          close();
          toast(`${name} can now sign in`);
          read();
        } catch (e) {
          say.textContent = failed(e, 'Could not add them.');
          yes.disabled = false;
        }
      });
    });
  }

  function access(s) {
    const name = text(s && s.name).trim() || 'they';
    const held = new Set(Array.isArray(s.permissions) ? s.permissions.map(String) : []);
    const groups = SECTIONS.map(([title, keys]) => `<fieldset class="st-group"><legend>${esc(title)}</legend>`
      + keys.map((k) => {
        const [w, note] = ABOUT[k];
        return `<label class="st-key"><input type="checkbox" data-key="${k}"${held.has(k) ? ' checked' : ''}> ${esc(w)}${note ? esc(' — ' + note) : ''}</label>`;
      }).join('') + '</fieldset>').join('');
    const html = `<h3>What ${esc(name)} can open</h3>`
      + '<div class="sub">Unticked means the row is not even drawn for them, and the server refuses it if they find another way in.</div>'
      + groups
      + `<label class="field">Commission, % of what they bill (0 = none)<input data-k="commission" inputmode="decimal" value="${esc(Number(s.commission) || 0)}"></label>`
      + '<div class="st-say bad" data-say></div>'
      + '<div class="modal-actions"><button type="button" class="ghost" data-cancel>Cancel</button>'
      + '<button type="button" class="primary" data-yes>Save</button></div>';
    Billing.modal(html, (back, close) => {
      const say = back.querySelector('[data-say]');
      const yes = back.querySelector('[data-yes]');
      back.querySelector('[data-cancel]').addEventListener('click', () => close());
      yes.addEventListener('click', async () => {
        const ticked = ORDER.filter((k) => back.querySelector(`[data-key="${k}"]`).checked);
        yes.disabled = true;
        try {
          await API.request('/staff/' + encodeURIComponent(idOf(s)), { method: 'PUT', body: {
            permissions: ticked, commission: number(back.querySelector('[data-k="commission"]').value) } });
          close();
          toast(ticked.length
            ? `${name} can open ${ticked.length} ${ticked.length === 1 ? 'section' : 'sections'}`
            : `${name} can sign in but open nothing yet`);
          read();
        } catch (e) {
          say.textContent = failed(e, 'Could not save.');
          yes.disabled = false;
        }
      });
    });
  }

  async function removeOne(s) {
    const name = text(s && s.name).trim() || 'them';
    const yes = await Billing.confirmBox(`Remove ${name}?`,
      'They will not be able to sign in. Bills they have already made stay as they are.');
    if (!yes) return;
    try {
      await API.request('/staff/' + encodeURIComponent(idOf(s)), { method: 'DELETE' });
      toast(`${name} removed`);
      read();
    } catch (e) {
      toast(failed(e, 'Could not remove them'), true);
    }
  }

  return { draw, SECTIONS, ABOUT, PRESETS };
})();
