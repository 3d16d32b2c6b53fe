// Forms run from the keyboard the way the counter does: Enter to the next box,
// Shift+Enter back, the arrows up and down, and off the last box Enter does
// what the form is for. Always worked out from what is visible at the moment
// the key is pressed: forms show and hide boxes as they are filled in.
const Walk = (() => {
  const ARROW_TYPES = new Set(['text', 'number', 'tel', 'email', 'search', 'password', 'url']);
  const KEEPS_ENTER_TYPES = new Set(['submit', 'button', 'checkbox']);
  const wired = new WeakMap();    // root → its unwiring
  const traps = [];               // trapped roots, newest last
  const arrowDocs = new WeakSet();

  const tagOf = (el) => (el && el.tagName ? el.tagName.toLowerCase() : '');
  const isBox = (el) => ['input', 'select', 'textarea'].includes(tagOf(el));
  const docOf = (root) => (root && root.ownerDocument) || (root && root.nodeType === 9 ? root : document);

  // Where the page lays nothing out (no body width), the markup alone decides.
  function laidOut(doc) {
    const body = doc.body;
    return !!body && body.getBoundingClientRect().width > 0;
  }
  function hiddenUp(el) {
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      if (n.hasAttribute('hidden')) return true;
      if (n.style && n.style.display === 'none') return true;
    }
    return false;
  }
  const hasBox = (el) => el.getClientRects().length > 0;

  function isField(el, layout) {
    if (!isBox(el) || el.disabled || el.readOnly) return false;
    if (tagOf(el) === 'input' && String(el.type).toLowerCase() === 'hidden') return false;
    if (hiddenUp(el)) return false;
    return !layout || hasBox(el);
  }
  function fields(root) {
    if (!root) return [];
    const layout = laidOut(docOf(root));
    return [...root.querySelectorAll('input, select, textarea')].filter((el) => isField(el, layout));
  }

  function stops(root) {
    if (!root) return [];
    const layout = laidOut(docOf(root));
    const all = root.querySelectorAll('input, select, textarea, button, a[href], [tabindex]');
    return [...all].filter((el) => {
      if (el.disabled) return false;
      if (el.getAttribute('tabindex') === '-1') return false;
      if (tagOf(el) === 'input' && String(el.type).toLowerCase() === 'hidden') return false;
      if (hiddenUp(el)) return false;
      return !layout || hasBox(el);
    });
  }

  function go(el, selectLines = true) {
    el.focus();
    if (tagOf(el) === 'input' || (selectLines && tagOf(el) === 'textarea')) {
      try { el.select(); } catch { /* a box that cannot select its text */ }
    }
  }

  function keepsEnter(box, skip) {
    const tag = tagOf(box);
    if (tag === 'textarea' || tag === 'button') return true;
    if (tag === 'input' && KEEPS_ENTER_TYPES.has(String(box.type).toLowerCase())) return true;
    if (box.hasAttribute && box.hasAttribute('data-own-enter')) return true;
    return !!(skip && skip(box));
  }

  function on(root, opts) {
    if (wired.has(root)) return wired.get(root);   // one Enter never moves two boxes
    const { onEnd, skip } = opts || {};
    const handler = (e) => {
      if (e.key !== 'Enter' || e.isComposing || e.defaultPrevented) return;
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      const box = e.target;
      if (!box || box.nodeType !== 1 || !root.contains(box) || keepsEnter(box, skip)) return;
      const list = fields(root);
      const at = list.indexOf(box);
      if (at < 0) return;
      e.preventDefault();
      const next = at + (e.shiftKey ? -1 : 1);
      if (next >= list.length) { if (typeof onEnd === 'function') onEnd(box); return; }
      if (next < 0) return;
      go(list[next]);
    };
    root.addEventListener('keydown', handler);
    const off = () => {
      root.removeEventListener('keydown', handler);
      if (wired.get(root) === off) wired.delete(root);
    };
    wired.set(root, off);
    return off;
  }

  // Tab is listened for on the document: when a redraw replaced the focused box
  // the caret sits outside the dialog, and the key never reaches it. The newest
  // trap still in the page answers.
  function onTab(e) {
    if (e.key !== 'Tab' || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    for (let i = traps.length - 1; i >= 0; i--) if (!traps[i].isConnected) traps.splice(i, 1);
    const root = traps[traps.length - 1];
    if (!root) return;
    const list = stops(root);
    if (!list.length) return;
    const doc = docOf(root);
    const active = doc.activeElement;
    const inside = !!active && root.contains(active);
    const first = list[0];
    const last = list[list.length - 1];
    if (e.shiftKey && (!inside || active === first)) { e.preventDefault(); last.focus(); }
    else if (!e.shiftKey && (!inside || active === last)) { e.preventDefault(); first.focus(); }
  }
  const tabDocs = new WeakSet();
  function trap(root) {
    const doc = docOf(root);
    if (!tabDocs.has(doc)) { tabDocs.add(doc); doc.addEventListener('keydown', onTab); }
    if (!traps.includes(root)) traps.push(root);
    return () => { const at = traps.indexOf(root); if (at >= 0) traps.splice(at, 1); };
  }

  // Asked one after another: a single combined lookup answers in page order,
  // and a main button higher in a dialog would win over its real yes button.
  function firstStop(root) {
    if (!root) return null;
    return fields(root)[0]
      || root.querySelector('[data-yes]')
      || root.querySelector('.primary')
      || root.querySelector('[data-close]')
      || null;
  }

  const arrowBox = (el) => tagOf(el) === 'input' && ARROW_TYPES.has(String(el.type).toLowerCase());
  const walkable = (el) => (arrowBox(el) || tagOf(el) === 'select' || tagOf(el) === 'textarea')
    && !el.closest('td, th');

  function onArrow(e) {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.isComposing || e.defaultPrevented) return;
    const box = e.target;
    if (!arrowBox(box) || box.hasAttribute('data-own-enter')) return;
    // A bill's grid walks its own columns; item searches and the keyboard look own theirs.
    if (box.closest('td, th, .entry, .tp-app, [data-own-arrows]')) return;
    const doc = box.ownerDocument;
    const area = box.closest('.modal-back, .modal, form, .view, [data-walk-root]') || doc.body;
    const list = fields(area).filter(walkable);
    const at = list.indexOf(box);
    if (at < 0) return;
    e.preventDefault();   // even at an end: a number box would count by one
    const next = list[at + (e.key === 'ArrowDown' ? 1 : -1)];
    if (next) go(next, false);
  }
  function arrows(doc) {
    if (!doc || arrowDocs.has(doc)) return;
    arrowDocs.add(doc);
    doc.addEventListener('keydown', onArrow);
  }

  function busy(root) {
    const doc = docOf(root);
    if (doc.querySelector('.modal-back, .wallmodal')) return true;
    const active = doc.activeElement;
    return !!root && isBox(active) && root.contains(active);
  }

  if (typeof document !== 'undefined') arrows(document);

  return { fields, on, stops, trap, firstStop, arrows, busy };
})();
