// The billing counter's object. It also carries the one dialog shell, the
// yes/no question and the short notice that every screen uses, so every
// dialog answers the keyboard the same way: Esc closes it, Enter walks its
// boxes, Tab stays inside, and the caret goes back where it was.
const Billing = (() => {
  const NOTICE_MS = 2600;
  const BAD_NOTICE_MS = 5000;
  const ACTION_NOTICE_MS = 9000;

  const esc = (v) => String(v == null ? '' : v).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
  const walk = () => (typeof Walk !== 'undefined' ? Walk : null);

  // Dialogs open now, oldest first: Esc answers only the newest, so a question
  // asked over a half-filled dialog never takes that dialog down with it.
  const open = [];
  const escTaken = new WeakSet();

  function modal(html, after, onClose) {
    const before = document.activeElement;
    const back = document.createElement('div');
    back.className = 'modal-back';
    const box = document.createElement('div');
    box.className = 'modal';
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    box.innerHTML = html == null ? '' : String(html);
    const closer = document.createElement('button');
    closer.type = 'button';
    closer.className = 'modal-close';
    closer.setAttribute('data-close', '');
    closer.textContent = 'Close';
    box.appendChild(closer);
    back.appendChild(box);
    document.body.appendChild(back);
    open.push(back);

    let closed = false;
    const onEsc = (e) => {
      if (e.key !== 'Escape' || e.isComposing || escTaken.has(e)) return;
      if (open[open.length - 1] !== back) return;
      escTaken.add(e);
      e.preventDefault();   // the page's own Esc must not also go back a screen
      close();
    };
    function close() {
      if (closed) return;
      closed = true;
      back.remove();
      document.removeEventListener('keydown', onEsc);
      const at = open.indexOf(back);
      if (at >= 0) open.splice(at, 1);
      try {
        if (before && before !== document.body && before.isConnected && typeof before.focus === 'function') before.focus();
      } catch { /* the caret simply stays where it is */ }
      if (typeof onClose === 'function') onClose();
    }

    closer.addEventListener('click', () => close());
    back.addEventListener('click', (e) => { if (e.target === back) close(); });
    document.addEventListener('keydown', onEsc);

    try {
      if (typeof after === 'function') after(back, close);
    } finally {
      // After the caller, so a caller that wired its own Enter or focus is left as it is.
      const W = walk();
      if (W && !closed) {
        W.on(back, { onEnd: () => { const b = actionOf(box); if (b) b.click(); } });
        W.trap(back);
        setTimeout(() => {
          if (closed || box.contains(document.activeElement)) return;
          const first = W.firstStop(back);
          if (!first) return;
          first.focus();
          if (typeof first.select === 'function') { try { first.select(); } catch { /* not a text box */ } }
        }, 0);
      }
    }
    return close;
  }

  // Asked one after another, not in page order: a main button higher up must
  // not win over the dialog's real yes button.
  const actionOf = (box) => box.querySelector('[data-yes]')
    || box.querySelector('.modal-actions .primary')
    || box.querySelector('.primary');

  function confirmBox(title, body) {
    return new Promise((resolve) => {
      let settled = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const html = `<h3>${esc(title)}</h3>`
        + `<div class="sub">${body == null ? '' : body}</div>`
        + '<div class="modal-actions">'
        + '<button type="button" class="ghost" data-no>No <kbd>Esc</kbd></button>'
        + '<button type="button" class="primary" data-yes>Yes <kbd>Enter</kbd></button>'
        + '</div>';
      modal(html, (back, close) => {
        const yes = back.querySelector('[data-yes]');
        const no = back.querySelector('[data-no]');
        yes.addEventListener('click', () => { answer(true); close(); });
        no.addEventListener('click', () => { answer(false); close(); });
        back.addEventListener('keydown', (e) => {
          if (e.defaultPrevented || e.isComposing) return;
          if (e.key === 'Enter') {
            e.preventDefault();
            (document.activeElement === no ? no : yes).click();
          } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
            e.preventDefault();
            (document.activeElement === yes ? no : yes).focus();
          }
        });
        setTimeout(() => { if (back.isConnected) yes.focus(); }, 0);
      }, () => answer(false));
    });
  }

  function toast(msg, bad, opts) {
    const o = opts || {};
    const el = document.createElement('div');
    el.className = bad ? 'toast bad' : 'toast';
    el.setAttribute('role', 'status');
    const words = document.createElement('span');
    words.textContent = msg == null ? '' : String(msg);
    el.appendChild(words);
    if (o.action) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'toast-act';
      b.textContent = String(o.action);
      b.addEventListener('click', () => {
        try { if (typeof o.onAction === 'function') o.onAction(); } finally { el.remove(); }
      });
      el.appendChild(b);
    }
    document.body.appendChild(el);
    setTimeout(() => el.remove(), o.action ? ACTION_NOTICE_MS : bad ? BAD_NOTICE_MS : NOTICE_MS);
    return el;
  }

  return { modal, confirmBox, toast };
})();
