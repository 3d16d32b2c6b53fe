// The reader the host puts into the PhonePe dashboard's pages. It keeps a
// copy of every answer of the dashboard's own transaction calls and fetches
// nothing itself. A frame hands its rows up to the top document, which keeps
// them for the host's poll. The host writes the dashboard's scheme and
// PhonePe's domain in place of the two markers.
(() => {
  const scheme = __NV_PP_SCHEME__;
  const domain = __NV_PP_DOMAIN__;
  // Rows become money on bills: only PhonePe's own pages and frames count.
  const onDomain = (protocol, host) =>
    protocol === scheme && !!domain && (host === domain || host.endsWith('.' + domain));
  if (!onDomain(location.protocol, location.hostname)) return;
  if (window.__nvOn) return;
  window.__nvOn = true;
  window.__nvBuf = [];
  window.__nvSeen = 0;
  window.__nvHits = 0;

  let top = false;
  try {
    top = window === window.top;
  } catch {
    top = false;
  }

  const keep = (msg) => {
    window.__nvHits += Number(msg.hit) || 0;
    const rows = msg.rows;
    if (!Array.isArray(rows) || rows.length === 0) return;
    window.__nvSeen += rows.length;
    const old = Array.isArray(window.__nvBuf) ? window.__nvBuf : [];
    window.__nvBuf = old.concat(rows).slice(-400);  // a dashboard open all day stays light
  };

  const handUp = (msg) => {
    if (top) {
      keep(msg);
      return;
    }
    try {
      window.top.postMessage({ __nv: 1, msg }, '*');
    } catch {
      // the top document is gone or closed to us
    }
  };

  if (top) {
    window.addEventListener('message', (event) => {
      let from;
      try {
        from = new URL(event.origin);
      } catch {
        return;
      }
      const data = event.data;
      if (!onDomain(from.protocol, from.hostname) || !data || data.__nv !== 1 || !data.msg) return;
      keep(data.msg);
    });
  }

  const read = (text) => {
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      handUp({ hit: 1 });
      return;
    }
    let rows = [];
    if (body && Array.isArray(body.transactions)) rows = body.transactions;
    else if (body && body.data && Array.isArray(body.data.results)) rows = body.data.results;
    handUp({ hit: 1, rows });
  };

  const pattern = /\/transactions\/(recent|list)/;

  const savedFetch = window.fetch;
  if (typeof savedFetch === 'function') {
    window.fetch = function (...args) {
      const promise = savedFetch.apply(this, args);
      try {
        const first = args[0];
        const url = first && typeof first === 'object' && typeof first.url === 'string' ? first.url : String(first);
        if (pattern.test(url)) {
          Promise.resolve(promise).then((response) => response.clone().text()).then(read).catch(() => {});
        }
      } catch {
        // the page's own call goes on untouched
      }
      return promise;
    };
  }

  const proto = window.XMLHttpRequest && window.XMLHttpRequest.prototype;
  if (proto) {
    const savedOpen = proto.open;
    const savedSend = proto.send;
    proto.open = function (...args) {
      try {
        this.__nvUrl = args[1] == null ? '' : String(args[1]);
      } catch {
        // nothing of ours may stop the request
      }
      return savedOpen.apply(this, args);
    };
    proto.send = function (...args) {
      try {
        if (pattern.test(this.__nvUrl || '')) {
          this.addEventListener('load', () => {
            try {
              read(this.responseText);
            } catch {
              // an answer that is not text
            }
          });
        }
      } catch {
        // nothing of ours may stop the request
      }
      return savedSend.apply(this, args);
    };
  }
})();
