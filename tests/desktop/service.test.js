// The desktop program reaches the local service through the host's HTTP
// plug-in, and its line state follows real answers, whatever the web view's
// online flag says on a computer with no network.
'use strict';
const { it } = require('node:test');
const assert = require('node:assert/strict');
const { startDisplay, startProgram, scenarioPages } = require('../lib/desktop');
const { startService } = require('../lib/service');

it('the counter page talks to the local service through the host', async () => {
  const svc = await startService();
  const display = await startDisplay();
  display.env.NURVO_SERVER_URL = svc.origin;
  const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages({ service: true }) });
  try {
    const r = await program.result('service', 20000);
    assert.equal(r.base, svc.origin + '/api');
    assert.deepEqual(r.health, { ok: true, value: { ok: true } });
    assert.equal(r.downAfter, false, `the line counts as up once the service answered (onLine was ${r.onLine})`);
    assert.equal(r.outside.ok, false);
    assert.match(r.outside.error, /outside what this program may reach/);
    assert.match(svc.console(), /GET \/api\/health 200/);
  } finally {
    await program.stop();
    await display.stop();
    await svc.stop();
  }
});
