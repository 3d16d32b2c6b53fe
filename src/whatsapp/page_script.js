// The host's script in WhatsApp Web's pages. It defines window.__nvWa, whose
// operations the host calls by evaluating short scripts; each answers a short
// word, or the JSON text of a record (state, qr). It finds its way by the
// marks WhatsApp Web puts on its elements, tried in the order listed, so that
// older and newer versions of that page both work. Nothing here throws.
(() => {
  'use strict';
  if (window.__nvWa) return;

  const message = (e) => (e && e.message !== undefined ? String(e.message) : String(e));

  // ---- Finding things ----

  function one(selector, root) {
    try {
      return ((root && root.isConnected ? root : document)).querySelector(selector);
    } catch (e) {
      return null;
    }
  }
  function all(selector, root) {
    try {
      return Array.from((root && root.isConnected ? root : document).querySelectorAll(selector));
    } catch (e) {
      return [];
    }
  }
  function around(el, selector) {
    try {
      return el ? el.closest(selector) : null;
    } catch (e) {
      return null;
    }
  }

  function shown(el) {
    for (let at = el; at && at.nodeType === 1; at = at.parentElement) {
      try {
        const style = getComputedStyle(at);
        if (style.display === 'none' || style.visibility === 'hidden') return false;
      } catch (e) {
        return true;
      }
    }
    return true;
  }

  const chat = () => one('#main');
  function messageBox() {
    const pane = chat();
    if (!pane) return null;
    return one('[data-testid="conversation-compose-box-input"]', pane) || one('footer [contenteditable="true"]', pane);
  }
  const composeRow = () => around(messageBox(), 'footer');

  const titleText = (t) => (t.textContent || '').trim();

  // The first button (or the given kind) whose icon carries one of the names.
  function byIcon(names, root, within) {
    for (const title of all('svg title', root)) {
      if (!names.includes(titleText(title))) continue;
      const holder = around(title, within || 'button,[role="button"],[role="menuitem"]');
      if (holder && shown(holder)) return holder;
    }
    return null;
  }

  function sendMarks() {
    const marks = all('[data-testid="compose-btn-send"],[data-testid="rich-text-send-button"],[data-icon="wds-ic-send-filled"],[data-icon="send"]');
    for (const title of all('svg title')) {
      if (['ic-send-filled', 'wds-ic-send-filled', 'send'].includes(titleText(title))) marks.push(around(title, 'svg') || title);
    }
    return marks;
  }

  function tap(el) {
    if (!el) return false;
    let target = el;
    try {
      if (!el.matches('button,[role="button"]')) {
        target = one('button,[role="button"]', el) || around(el, 'button,[role="button"]') || el;
      }
    } catch (e) {
      target = el;
    }
    target.click();
    return true;
  }

  function previewSend() {
    const row = composeRow();
    for (const mark of sendMarks()) {
      if (row && row.contains(mark)) continue;
      if (around(mark, '#side') || around(mark, '[data-testid="compose-btn-send"]')) continue;
      if (shown(mark)) return mark;
    }
    return null;
  }

  function captionBox() {
    const box = messageBox();
    for (const el of all('[contenteditable="true"]')) {
      if (box && (el === box || box.contains(el) || el.contains(box))) continue;
      if (around(el, '#side')) continue;
      if (shown(el)) return el;
    }
    return null;
  }

  function attachButton() {
    const pane = chat();
    const root = composeRow() || one('footer', pane) || pane;
    for (const selector of ['[data-icon="plus-rounded"]', '[data-icon="attach-menu-plus"]', '[data-icon="plus"]',
      '[data-icon="clip"]', '[data-testid="conversation-clip"]']) {
      const found = one(selector, root);
      if (found) return found;
    }
    return byIcon(['ic-add', 'ic-attach-file', 'wds-ic-add'], root) || one('[title="Attach"]', root) ||
      one('[aria-label="Attach"]', root);
  }

  const documentItem = () => one('[data-testid="mi-attach-document"]') ||
    byIcon(['ic-description-filled', 'ic-description'], null, '[role="menuitem"]');

  function documentPicker() {
    const inputs = all('input[type="file"]').filter((i) => !around(i, '#side'));
    const accept = (i) => (i.getAttribute('accept') || '').trim();
    return inputs.find((i) => accept(i) === '*' || accept(i) === '*/*') ||
      inputs.find((i) => accept(i).includes('application/pdf')) || null;
  }

  function ownMessages() {
    const ids = [];
    const pane = chat();
    if (!pane) return ids;
    for (const el of all('[data-id^="true_"]', pane)) {
      const id = el.getAttribute('data-id');
      if (!ids.includes(id)) ids.push(id);
    }
    return ids;
  }

  function ownNumber() {
    try {
      const stored = String(localStorage.getItem('last-wid-md') || '').replace(/"/g, '');
      return stored.split(/[:@]/)[0].replace(/\D/g, '');
    } catch (e) {
      return '';
    }
  }

  function login() {
    if (one('[data-testid="link-device-qr-code"]') || one('#link-device-instructions-list') ||
      one('[data-testid="link_device_qr_expired_refresh_button"]')) return 'qr';
    if (one('#pane-side') || one('[data-testid="chat-list"]') || one('[data-testid="wa-web-main-screen"]') ||
      one('#side')) return 'ready';
    const text = document.body ? String(document.body.innerText || document.body.textContent || '') : '';
    if (text.slice(0, 3000).includes('Use here')) return 'conflict';
    return 'loading';
  }

  const popup = () => one('[data-testid="popup-contents"]') || one('[role="dialog"]');

  // ---- Acting like a person ----

  function insert(box, text) {
    box.focus();
    try {
      const range = document.createRange();
      range.selectNodeContents(box);
      range.collapse(false);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    } catch (e) {
      // the caret stays where the page put it
    }
    return document.execCommand('insertText', false, String(text)) ? 'typed' : 'refused';
  }

  function key(el, name, code) {
    el.dispatchEvent(new KeyboardEvent('keydown', {
      key: name, code: name, keyCode: code, which: code, bubbles: true, cancelable: true,
    }));
  }

  function pdfFiles(name) {
    const text = String(window.__nvWaPdf || '');
    if (!text) return null;
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name || 'bill.pdf', { type: 'application/pdf' }));
    return transfer;
  }

  function handTo(input, transfer) {
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // WhatsApp makes its picker when Document is pressed and asks the file
  // window to open from it: that one request gets the file instead.
  function chooseThroughPicker(item, transfer) {
    const proto = HTMLInputElement.prototype;
    const ownClick = proto.click;
    const ownShow = proto.showPicker;
    let handed = false;
    let done = false;
    const putBack = () => {
      if (done) return;
      done = true;
      proto.click = ownClick;
      if (ownShow) proto.showPicker = ownShow;
    };
    const catcher = (own) => function caught(...args) {
      if (!done && this && this.type === 'file') {
        putBack();
        handTo(this, transfer);
        handed = true;
        return undefined;
      }
      return own ? own.apply(this, args) : undefined;
    };
    proto.click = catcher(ownClick);
    if (ownShow) proto.showPicker = catcher(ownShow);
    setTimeout(putBack, 4000);
    tap(item);
    return handed ? 'chosen' : 'pressed';
  }

  function send(where) {
    if (where === 'preview') {
      const button = previewSend();
      if (button) {
        tap(button);
        return 'clicked';
      }
      const box = captionBox();
      if (!box) return 'no-button';
      box.focus();
      key(box, 'Enter', 13);
      return 'enter';
    }
    const pane = chat();
    if (!pane) return 'no-chat';
    const button = one('[data-testid="compose-btn-send"]', pane) || one('footer [data-icon="wds-ic-send-filled"]', pane) ||
      one('footer [data-icon="send"]', pane) ||
      byIcon(['ic-send-filled', 'wds-ic-send-filled', 'send'], composeRow() || pane);
    if (button) {
      tap(button);
      return 'clicked';
    }
    const box = messageBox();
    if (!box) return 'no-box';
    box.focus();
    key(box, 'Enter', 13);
    return 'enter';
  }

  function attach(how, name) {
    if (how === 'menu') return tap(attachButton()) ? 'menu-opened' : 'no-attach-button';
    if (how === 'close') {
      key(document.activeElement && document.activeElement !== document.documentElement ? document.activeElement : document.body, 'Escape', 27);
      return 'closed';
    }
    const transfer = pdfFiles(name);
    if (!transfer) return 'no-file';
    if (how === 'document') {
      const item = documentItem();
      return item ? chooseThroughPicker(item, transfer) : 'no-document-item';
    }
    if (how === 'input') {
      const picker = documentPicker();
      if (!picker) return 'no-document-picker';
      handTo(picker, transfer);
      return 'chosen';
    }
    if (how === 'paste') {
      const box = messageBox();
      if (!box) return 'no-box';
      box.focus();
      box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
      return 'pasted';
    }
    if (how === 'drop') {
      const pane = chat();
      const target = one('[data-testid="conversation-panel-wrapper"]', pane) || pane;
      if (!target) return 'no-chat';
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
      return 'dropped';
    }
    return 'unknown';
  }

  function qr() {
    try {
      const holder = one('[data-testid="link-device-qr-code"]') || one('div[data-ref]');
      const expired = !!(one('[data-testid="link_device_qr_expired_refresh_button"]') ||
        one('[data-testid="link_device_qr_offline_refresh_button"]'));
      let src = '';
      const canvas = holder && holder.tagName === 'CANVAS' ? holder : one('canvas', holder) || one('canvas[aria-label]');
      if (canvas && canvas.width > 0) {
        try {
          src = canvas.toDataURL('image/png');
        } catch (e) {
          src = '';
        }
      }
      if (!src && holder) {
        const drawing = holder.tagName.toLowerCase() === 'svg' ? holder : one('svg', holder);
        if (drawing) {
          const utf8 = new TextEncoder().encode(new XMLSerializer().serializeToString(drawing));
          let binary = '';
          for (const b of utf8) binary += String.fromCharCode(b);
          src = 'data:image/svg+xml;base64,' + btoa(binary);
        }
      }
      return JSON.stringify({ src, expired });
    } catch (e) {
      return JSON.stringify({ src: '', expired: false, error: message(e) });
    }
  }

  function press(what) {
    if (what === 'refresh') {
      return tap(one('[data-testid="link_device_qr_expired_refresh_button"]') ||
        one('[data-testid="link_device_qr_offline_refresh_button"]')) ? 'pressed' : 'none';
    }
    if (what === 'use-here') {
      const button = all('button,[role="button"]').find((b) => (b.textContent || '').trim().toLowerCase() === 'use here');
      if (button) {
        button.click();
        return 'pressed';
      }
      return tap(one('[data-testid="popup-controls-ok"]')) ? 'pressed' : 'none';
    }
    return 'unknown';
  }

  function state() {
    try {
      const box = messageBox();
      const ids = ownMessages();
      const dialog = popup();
      const popupText = dialog ? String(dialog.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 200) : '';
      const preview = previewSend();
      const caption = preview ? captionBox() : null;
      return JSON.stringify({
        ok: true,
        login: login(),
        me: ownNumber(),
        fresh: !window.__nvWaMark,
        chat: !!box,
        text: box ? String(box.textContent || '').trim().length : -1,
        out: ids.length,
        lastOut: ids.length ? ids[ids.length - 1] : '',
        preview: !!preview,
        caption: caption ? String(caption.textContent || '').trim().length : -1,
        popup: popupText,
        invalid: /invalid|not on WhatsApp|isn.t on WhatsApp/i.test(popupText),
        page: location.pathname,
      });
    } catch (e) {
      return JSON.stringify({ ok: false, error: message(e) });
    }
  }

  const guarded = (fn) => (...args) => {
    try {
      return fn(...args);
    } catch (e) {
      return 'error: ' + message(e);
    }
  };

  window.__nvWa = {
    state,
    mark() {
      window.__nvWaMark = 1;
      return 'marked';
    },
    type: guarded((text) => {
      const box = messageBox();
      return box ? insert(box, text) : 'no-box';
    }),
    caption: guarded((text) => {
      const box = captionBox();
      return box ? insert(box, text) : 'no-caption-box';
    }),
    attach: guarded(attach),
    send: guarded(send),
    dismiss: guarded(() => (tap(one('[data-testid="popup-controls-ok"]')) ? 'ok' : 'none')),
    qr,
    press: guarded(press),
  };
})();
