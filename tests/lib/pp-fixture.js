// A local stand-in for PhonePe's business dashboard: a sign-in page, the
// live-transactions page whose own fetch and whose frame's XHR ask
// ".../transactions/recent" and ".../transactions/list", session cookies,
// and a way to send the window elsewhere. It hands out each payment once and
// records what its pages report about themselves.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startStandIn, sendJson } = require('./stand-in');

const folder = path.join(__dirname, '..', 'fixtures', 'phonepe');
const page = (name) => fs.readFileSync(path.join(folder, name));

async function startPpFixture() {
  const state = { signedIn: false, go: null, payments: [], framePayments: [], reports: [] };
  const server = await startStandIn((req, url, body, res) => {
    const json = (value) => sendJson(res, value);
    const html = (name) => { res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }); res.end(page(name)); };
    const signedIn = state.signedIn && /(^|; )pp_session=/.test(req.headers.cookie || '');
    switch (url.pathname) {
      case '/dashboard/transactions/live':
        if (!signedIn) { res.writeHead(302, { location: '/login?next=live' }); res.end(); return; }
        html('live.html');
        return;
      case '/login': html('login.html'); return;
      case '/session/start':
        res.writeHead(302, {
          location: '/dashboard/transactions/live',
          'set-cookie': ['pp_session=s1; Path=/; Max-Age=86400; HttpOnly', 'pp_device=d1; Path=/; HttpOnly',
            'pp_pref=p1; Path=/; Max-Age=3600'],
        });
        res.end();
        return;
      case '/dashboard/frame': html('frame.html'); return;
      case '/foreign': html('foreign.html'); return;
      case '/fixture-report.js':
        res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
        res.end(page('report.js'));
        return;
      case '/blank': res.writeHead(200, { 'content-type': 'text/html' }); res.end('<!doctype html><title>blank</title>'); return;
      case '/api/transactions/recent':
        json({ success: true, transactions: state.payments.splice(0) });
        return;
      case '/api/transactions/list':
        json({ data: { results: state.framePayments.splice(0) } });
        return;
      case '/api/echo/transactions/recent':
      case '/api/echo/other': {
        // For the browser table: answers what the query asks.
        const n = Number(url.searchParams.get('n') || 0);
        const rows = Array.from({ length: n }, (_, i) => ({ id: `${url.searchParams.get('tag') || 'R'}${i + 1}` }));
        if (url.searchParams.get('raw')) { res.writeHead(200, { 'content-type': 'text/plain' }); res.end(url.searchParams.get('raw')); return; }
        json(url.searchParams.get('shape') === 'results' ? { data: { results: rows } } : { transactions: rows });
        return;
      }
      case '/poll': json({ signedIn: state.signedIn, go: state.go }); state.go = null; return;
      case '/report': state.reports.push(JSON.parse(body || 'null')); json(true); return;
      default: res.writeHead(404); res.end();
    }
  });
  return {
    port: server.port,
    origin: server.origin,
    state,
    signIn() { state.signedIn = true; },
    signOut() { state.signedIn = false; },
    pay(row) { state.payments.push(row); },
    payInFrame(row) { state.framePayments.push(row); },
    sendAway(address) { state.go = address; },
    close: server.close,
  };
}

module.exports = { startPpFixture };
