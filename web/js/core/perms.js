// What the signed-in person may open. The server decides and refuses; this
// only keeps the counter from drawing a door that will be shut in their face.
// The owner is never checked: a list on an owner is a list somebody can get wrong.
const Perms = (() => {
  const NAMES = Object.freeze({
    billing: 'billing',
    invoices: 'the bill history',
    edit_invoice: 'editing a saved bill',
    delete_invoice: 'deleting a bill',
    returns: 'returns',
    quotations: 'estimates',
    orders: 'purchase orders',
    parties: 'customers and suppliers',
    parties_edit: 'adding or editing a party',
    items: 'the medicine list',
    items_edit: 'adding or editing a medicine',
    purchase: 'purchase entry',
    stock: 'stock',
    payments: 'payments',
    expenses: 'expenses',
    reports: 'reports',
    payroll: 'payroll',
    staff: 'staff and their access',
    settings: 'settings',
    money_view: 'cost prices and profit',
  });
  const MODULES = Object.freeze(Object.keys(NAMES));

  function who() {
    try {
      const u = typeof API !== 'undefined' && API.user ? API.user.get() : null;
      return u && typeof u === 'object' ? u : {};
    } catch { return {}; }
  }
  const isStaff = () => who().role === 'staff';
  const list = () => (Array.isArray(who().permissions) ? who().permissions.map(String) : []);
  // A screen without a key is open to everybody: the server is what refuses.
  function has(key) {
    if (!key) return true;
    if (!isStaff()) return true;
    return list().includes(String(key));
  }
  const name = (key) => (Object.prototype.hasOwnProperty.call(NAMES, key) ? NAMES[key] : String(key));
  function denied(keys) {
    const ks = [].concat(keys == null ? [] : keys).filter((k) => k != null && String(k) !== '');
    if (!ks.length) return 'Ask the owner to give you access to this.';
    return 'Ask the owner to give you access to ' + ks.map(name).join(' and ') + '.';
  }

  return { has, isStaff, list, who, name, denied, MODULES };
})();
