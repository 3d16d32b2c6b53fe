// The page API: the one global `Native` of every page the program serves
// itself. The host injects this file at document start into "main" and
// "splash", putting the run's command key, the window's label, the server's address and the voucher posters' host in place of
// the markers below. Nothing here trusts the page: the host checks the
// key, the window's grants and every argument again.
(() => {
  'use strict';

  const COMMAND_KEY = __NURVO_COMMAND_KEY__;
  const WINDOW_LABEL = __NURVO_WINDOW_LABEL__;
  const SERVER_URL = __NURVO_SERVER_URL__;
  const STOREFRONT_URL = __NURVO_STOREFRONT_URL__;
  const RIDER_APP_URL = __NURVO_RIDER_APP_URL__;
  const VOUCHER_PICTURES = __NURVO_VOUCHER_PICTURES__;

  const bridge = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nurvo;
  if (!bridge || typeof window.Native !== 'undefined') return;
  const post = bridge.postMessage.bind(bridge);

  const VALUE_MARK = '\u0001';

  // The host rejects with one sentence; the page always gets that sentence as a string.
  const sentence = (error) =>
    error && typeof error === 'object' && typeof error.message === 'string' ? error.message : String(error);

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function asBytes(body) {
    if (body instanceof ArrayBuffer) return new Uint8Array(body);
    if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
    return null;
  }

  function plainHeaders(headers) {
    const out = {};
    if (!headers) return out;
    const entries = headers instanceof Headers ? Array.from(headers.entries()) : Object.entries(headers);
    for (const [name, value] of entries) out[String(name)] = String(value);
    return out;
  }

  // Typed arrays travel as plain arrays of byte values.
  const jsonValue = (_key, value) => (ArrayBuffer.isView(value) ? Array.from(value) : value);

  function invoke(name, args = {}, options = {}) {
    let message;
    try {
      const bytes = asBytes(args);
      message = bytes
        ? { key: COMMAND_KEY, cmd: String(name), raw: true, bytes: base64(bytes), headers: plainHeaders(options && options.headers) }
        : { key: COMMAND_KEY, cmd: String(name), raw: false, args: args == null ? {} : args };
      message = JSON.stringify(message, jsonValue);
    } catch (error) {
      return Promise.reject(`The arguments of ${name} could not be sent: ${sentence(error)}`);
    }
    // The host answers in text: a value as its JSON behind VALUE_MARK, a failure as its sentence.
    return post(message).then((answer) => (answer === undefined ? null : answer), (error) => {
      const text = sentence(error);
      if (text.startsWith(VALUE_MARK)) return JSON.parse(text.slice(VALUE_MARK.length));
      throw text;
    });
  }

  // ---- Events ----
  const listeners = new Map(); // event name -> Map(id -> function)
  let nextListener = 1;

  function deliver(event, payload) {
    if (event === DROP_EVENT) return dropFiles(payload);
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, fn] of Array.from(set)) {
      try {
        fn({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function listen(event, fn) {
    if (typeof fn !== 'function') throw 'A listener must be a function.';
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, fn); // in place before the host can send anything
    try {
      await invoke('event:listen', { event });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
    return id;
  }

  function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) {
      set.delete(id);
      if (!set.size) listeners.delete(event);
    }
    return invoke('event:unlisten', { event });
  }

  // Files dragged in from another program. WebKitGTK gives the page such a
  // drop without its files, so the host reads them and they are dropped here
  // again, as a browser would have dropped them, on whatever is under the
  // pointer: every drop area works unchanged.
  const DROP_EVENT = 'drop://files';

  function droppedFile({ name, type, data }) {
    const text = atob(data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return new File([bytes], name, { type });
  }

  function transferOf(files) {
    try {
      const transfer = new DataTransfer();
      for (const file of files) transfer.items.add(file);
      if (transfer.files.length === files.length) return transfer;
    } catch {
      // read-only below
    }
    const items = files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file }));
    return { dropEffect: 'copy', effectAllowed: 'all', files, items, types: ['Files'], getData: () => '', setData() {} };
  }

  function dropFiles({ x, y, files, error } = {}) {
    if (error) {
      dialog.message(error, { title: 'File not opened', kind: 'error' }).catch(() => {});
      return;
    }
    const target = document.elementFromPoint(x, y);
    if (!target || !Array.isArray(files) || !files.length) return;
    const transfer = transferOf(files.map(droppedFile));
    const fire = (type) => {
      const real = typeof DataTransfer === 'function' && transfer instanceof DataTransfer;
      const event = new DragEvent(type, { dataTransfer: real ? transfer : null, bubbles: true, cancelable: true,
        composed: true, clientX: x, clientY: y });
      if (!real) Object.defineProperty(event, 'dataTransfer', { value: transfer });
      return !target.dispatchEvent(event); // true: a handler took it
    };
    fire('dragenter');
    // As in a browser, only a place that accepts the drag on dragover gets the drop.
    if (fire('dragover')) fire('drop');
  }

  // The host's way in: called by name with the event and its payload.
  Object.defineProperty(window, '__nurvoEvent', { value: deliver, writable: false, configurable: false, enumerable: false });

  // ---- The plug-ins' page calls ----
  const call = (name) => () => invoke(name);

  const currentWindow = Object.freeze({
    label: WINDOW_LABEL,
    show: call('window:show'),
    hide: call('window:hide'),
    close: call('window:close'),
    minimize: call('window:minimize'),
    unminimize: call('window:unminimize'),
    toggleMaximize: call('window:toggle_maximize'),
    startDragging: call('window:start_dragging'),
    setFocus: call('window:set_focus'),
    isVisible: call('window:is_visible'),
  });

  const http = Object.freeze({
    fetch(url, init = {}) {
      const args = { url: String(url), method: (init.method || 'GET').toUpperCase(), headers: plainHeaders(init.headers) };
      const bytes = asBytes(init.body);
      if (bytes) args.bodyBase64 = base64(bytes);
      else if (init.body != null) args.body = String(init.body);
      return invoke('http:fetch', args);
    },
  });

  const dialog = Object.freeze({
    message(message, options = {}) {
      const opts = typeof options === 'string' ? { title: options } : options || {};
      return invoke('dialog:message', { ...opts, message: String(message) });
    },
    open: (options = {}) => invoke('dialog:open', options),
    save: (options = {}) => invoke('dialog:save', options),
  });

  const opener = Object.freeze({
    openUrl: (url) => invoke('opener:open_url', { url: String(url) }),
    revealItemInDir: (path) => invoke('opener:reveal_item_in_dir', { path: String(path) }),
  });

  const Native = Object.freeze({
    server: SERVER_URL, // the service's server, the one address the HTTP plug-in may reach
    storefront: STOREFRONT_URL, // the online store's storefront, for the store's address
    riderApp: RIDER_APP_URL, // where the store's riders sign in
    voucherPictures: VOUCHER_PICTURES, // the voucher service's posters' host, "" when none is set
    invoke,
    listen,
    unlisten,
    emit: (event, payload = null) => invoke('event:emit', { event, payload }),
    emitTo: (target, event, payload = null) => invoke('event:emit_to', { target, event, payload }),
    window: currentWindow,
    webview: Object.freeze({ print: call('webview:print') }),
    http,
    dialog,
    opener,
    process: Object.freeze({ relaunch: call('process:restart') }),
    updater: Object.freeze({
      check: call('updater:check'),
      download: call('updater:download'),
      downloadAndInstall: call('updater:download_and_install'),
      install: call('updater:install'),
    }),
  });
  Object.defineProperty(window, 'Native', { value: Native, writable: false, configurable: false, enumerable: true });

  // The dialog plug-in: the page's alert becomes the native message box.
  window.alert = (message) => {
    dialog.message(message === undefined ? '' : String(message)).catch(() => {});
  };

  // The opener plug-in: a link meant for a new window (target "_blank", or
  // clicked with Ctrl or Shift) to the web, mail or phone opens with the
  // system's handler instead of in this window.
  const OUTSIDE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    const href = typeof link.href === 'string' ? link.href : link.getAttribute('href');
    let url;
    try {
      url = new URL(href, location.href);
    } catch {
      return;
    }
    if (!OUTSIDE.has(url.protocol)) return;
    event.preventDefault();
    opener.openUrl(url.href).catch((error) => console.error(error));
  });
})();
