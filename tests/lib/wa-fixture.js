// A local stand-in for WhatsApp Web: serves tests/fixtures/whatsapp at "/"
// and "/send", keeps whether the code was scanned, and records what arrives
// in the chats and what the page reports about itself. A number in
// `withoutDocument` gets a chat whose Attach menu has no Document item.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startStandIn, sendJson } = require('./stand-in');

const folder = path.join(__dirname, '..', 'fixtures', 'whatsapp');

async function startWaFixture() {
  const state = { linked: false, go: null, arrived: [], reports: [], withoutDocument: [] };
  const server = await startStandIn((req, url, body, res) => {
    const json = (value) => sendJson(res, value);
    if (req.method === 'GET' && (url.pathname === '/' || url.pathname === '/send')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(fs.readFileSync(path.join(folder, 'index.html')));
    } else if (req.method === 'GET' && url.pathname === '/fixture.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
      res.end(fs.readFileSync(path.join(folder, 'fixture.js')));
    } else if (url.pathname === '/poll') {
      json({ linked: state.linked, go: state.go, documents: !state.withoutDocument.includes(url.searchParams.get('phone')) });
      state.go = null;  // told once
    } else if (req.method === 'POST' && url.pathname === '/arrived') {
      state.arrived.push(JSON.parse(body));
      json(true);
    } else if (req.method === 'POST' && url.pathname === '/report') {
      state.reports.push(JSON.parse(body));
      json(true);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return {
    origin: server.origin,
    state,
    scan() { state.linked = true; },
    sendAway(address) { state.go = address; },
    close: server.close,
  };
}

module.exports = { startWaFixture };
