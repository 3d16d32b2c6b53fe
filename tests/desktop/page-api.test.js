// The page API from the program's own pages: the key check, the gate's
// names, events between the two windows, the page files' scheme, and the web
// view's storage kept across runs.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const zlib = require('node:zlib');
const { waitFor, startDisplay, startProgram, typeInto, scenarioPages } = require('../lib/desktop');

describe('page API', { concurrency: true }, () => {
  it('refuses calls without the run key, keeps names exact, carries events between windows, runs no outside script', async () => {
    // An outside address that answers with a script, as a page someone changed might add.
    const outside = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end('window.__outsideRan = true;');
    });
    await new Promise((resolve) => outside.listen(0, '127.0.0.1', resolve));
    const display = await startDisplay();
    const text = 'Nurvo gzip check ✓';
    const program = startProgram(display, {
      binary: 'nurvo-pharmacy-test',
      pages: scenarioPages({ api: true, gzipBase64: zlib.gzipSync(Buffer.from(text)).toString('base64'),
        outsideScript: `http://127.0.0.1:${outside.address().port}/x.js` }),
    });
    try {
      const api = await program.result('api');
      assert.equal(api.withoutKey.ok, false);
      assert.match(api.withoutKey.error, /command key/);
      assert.equal(api.wrongKey.ok, false);
      assert.match(api.wrongKey.error, /command key/);
      assert.deepEqual(api.upperCase, { ok: false, error: 'There is no command named APP_READY.' });
      assert.equal(api.listen.ok, true);
      assert.equal(typeof api.listen.value, 'number');
      assert.equal(api.nativeFixed, true);
      assert.equal(api.label, 'main');
      assert.equal(api.iconType, 'image/png');
      assert.ok(api.iconBytes > 1000);
      assert.equal(api.missing, 404);
      assert.equal(api.gunzip, text);
      assert.deepEqual([api.outsideScript, api.inlineRan, api.dataPicture], ['refused', true, 1]);

      const pong = await program.result('pong');
      assert.equal(pong.echo.text, 'ping ✓');
      assert.equal(typeof pong.echo.n, 'number');
      assert.equal(await program.result('splash-listening'), true);
      assert.match(await program.result('splash-minimize'), /not allowed/);
      assert.equal(await program.result('still-here'), 'nurvo://app/index.html');
    } finally {
      await program.stop();
      await display.stop();
      outside.close();
    }
  });

  it('keeps localStorage and IndexedDB in the data folder from one run to the next', async () => {
    const display = await startDisplay();
    const token = `probe-${process.pid}-${Date.now()}`;
    try {
      const first = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages({ storage: 'write', token }) });
      assert.equal(await first.result('stored'), true);
      const end = await first.exited; // the page closed "main", which ends the program
      assert.equal(end.code, 0);

      const second = startProgram(display, {
        binary: 'nurvo-pharmacy-test', dataDir: first.data, pages: scenarioPages({ storage: 'read' }),
      });
      try {
        assert.deepEqual(await second.result('kept'), { local: token, indexed: token });
      } finally {
        await second.stop();
      }
    } finally {
      await display.stop();
    }
  });

  it('starts again in the same process when the page asks for a restart', async () => {
    const display = await startDisplay();
    const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages({ restart: true }) });
    try {
      await waitFor(() => program.reports('run').length >= 2, 20000, 'the second run');
      assert.deepEqual(program.reports('run'), [0, 1]);
      assert.equal(program.running(), true, 'the program restarted in place rather than ending');
    } finally {
      await program.stop();
      await display.stop();
    }
  });

  it('answers the native message box with the button pressed', async () => {
    const display = await startDisplay();
    const program = startProgram(display, { binary: 'nurvo-pharmacy-test', pages: scenarioPages({ dialogs: true }) });
    const answer = async (title, key) => {
      await waitFor(async () => {
        try {
          await typeInto(display, program.pid, { title }, [key]);
          return true;
        } catch {
          return false;
        }
      }, 15000, `the box "${title}"`);
    };
    try {
      await answer('Nurvo test one', 'Return');
      assert.equal(await program.result('dialog-ok'), true);
      await answer('Nurvo test two', 'Escape');
      assert.equal(await program.result('dialog-no'), false);
    } finally {
      await program.stop();
      await display.stop();
    }
  });
});
