// The host's PhonePe reader and poll scripts in headless Chromium, on pages
// of the stand-in dashboard served under PhonePe-like host names: one table
// of the edge cases, frames included.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launchChromium } = require('../../lib/browser');
const { startPpFixture } = require('../../lib/pp-fixture');

const DOMAIN = 'phonepe.test';
const READER = fs.readFileSync(path.join(__dirname, '../../../src/phonepe/reader.js'), 'utf8')
  .replace('__NV_PP_SCHEME__', JSON.stringify('http:')).replace('__NV_PP_DOMAIN__', JSON.stringify(DOMAIN));
const POLL = fs.readFileSync(path.join(__dirname, '../../../src/phonepe/poll.js'), 'utf8');
const TOP = `http://business.${DOMAIN}/blank`;

const kept = (page) => page.evaluate(() => ({ ids: window.__nvBuf.map((r) => r.id), seen: window.__nvSeen, hits: window.__nvHits }));
const hitsReach = (page, n) => page.waitForFunction((at) => window.__nvHits >= at, n);
const ask = (page, url) => page.evaluate((u) => fetch(u).then((r) => r.text()), url);

// A frame of the given origin in the page, loaded.
async function frameFrom(page, origin) {
  await page.evaluate((src) => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = src;
    frame.onload = resolve;
    document.body.appendChild(frame);
  }), origin + '/blank');
  return page.frames().find((f) => f.url().startsWith(origin));
}

const cases = [
  ['run twice wraps fetch and XMLHttpRequest once', async (page) => {
    await page.evaluate(() => { window.__first = [window.fetch, XMLHttpRequest.prototype.open, XMLHttpRequest.prototype.send]; });
    await page.evaluate(READER);
    await ask(page, '/api/echo/transactions/recent?n=1');
    await hitsReach(page, 1);
    return [await page.evaluate(() => window.__first[0] === window.fetch
      && window.__first[1] === XMLHttpRequest.prototype.open && window.__first[2] === XMLHttpRequest.prototype.send), await kept(page)];
  }, [true, { ids: ['R1'], seen: 1, hits: 1 }]],
  ['an answer that is not JSON counts a hit and keeps no row', async (page) => {
    await ask(page, '/api/echo/transactions/recent?raw=%3Chtml%3Eoops');
    await hitsReach(page, 1);
    return kept(page);
  }, { ids: [], seen: 0, hits: 1 }],
  ['500 rows keep the last 400 and count 500', async (page) => {
    await ask(page, '/api/echo/transactions/recent?n=500');
    await hitsReach(page, 1);
    const k = await kept(page);
    return [k.ids.length, k.ids[0], k.ids.at(-1), k.seen];
  }, [400, 'R101', 'R500', 500]],
  ['other addresses are passed by untouched', async (page) => {
    await ask(page, '/api/echo/other?n=3&tag=O');
    await ask(page, '/api/echo/transactions/recent?n=1&tag=M');
    await hitsReach(page, 1);
    return kept(page);
  }, { ids: ['M1'], seen: 1, hits: 1 }],
  ['a second poll hands over nothing new', async (page) => {
    await ask(page, '/api/echo/transactions/recent?n=2');
    await hitsReach(page, 1);
    const first = JSON.parse(await page.evaluate(POLL));
    const second = JSON.parse(await page.evaluate(POLL));
    return [first.rows.map((r) => r.id), second];
  }, [['R1', 'R2'], { ok: true, running: true, rows: [], seen: 2, hits: 1, page: TOP }]],
  ['the page gets its own fetch promise back', async (page) => {
    const same = await page.evaluate((reader) => {
      const own = Promise.resolve(new Response('{"transactions":[{"id":"S1"}]}'));
      window.fetch = () => own;
      window.__nvOn = false;  // the reader installs over the page's own fetch
      (0, eval)(reader);
      return window.fetch('/api/transactions/recent') === own;
    }, READER);
    await hitsReach(page, 1);
    return [same, await kept(page)];
  }, [true, { ids: ['S1'], seen: 1, hits: 1 }]],
  ['rows under data.results', async (page) => {
    await ask(page, '/api/echo/transactions/recent?n=2&tag=D&shape=results');
    await hitsReach(page, 1);
    return kept(page);
  }, { ids: ['D1', 'D2'], seen: 2, hits: 1 }],
  ['an XMLHttpRequest answer', async (page) => {
    await page.evaluate(() => new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/api/echo/transactions/recent?n=1&tag=X');
      xhr.onload = resolve;
      xhr.send();
    }));
    await hitsReach(page, 1);
    return kept(page);
  }, { ids: ['X1'], seen: 1, hits: 1 }],
  ['frames: PhonePe\'s own hand rows up; a foreign one and a look-alike get nothing in', async (page) => {
    await page.evaluate(() => {
      window.__done = 0;
      window.addEventListener('message', (e) => { if (e.data === 'done') window.__done += 1; });
    });
    const own = await frameFrom(page, `http://pay.${DOMAIN}`);
    await own.evaluate(() => fetch('/api/echo/transactions/recent?n=1&tag=F'));
    await hitsReach(page, 1);
    const readerIn = { own: await own.evaluate(() => window.__nvOn === true) };
    for (const [name, origin] of [['foreign', 'http://other.test'], ['lookAlike', `http://${DOMAIN}.evil.test`]]) {
      const frame = await frameFrom(page, origin);
      readerIn[name] = await frame.evaluate(() => window.__nvOn === true);
      await frame.evaluate(() => {
        top.postMessage({ __nv: 1, msg: { hit: 1, rows: [{ id: 'FORGED' }] } }, '*');
        top.postMessage('done', '*');
      });
    }
    await page.waitForFunction(() => window.__done === 2);
    return [readerIn, await kept(page)];
  }, [{ own: true, foreign: false, lookAlike: false }, { ids: ['F1'], seen: 1, hits: 1 }]],
];

test('the PhonePe reader and poll on pages of the stand-in dashboard', async () => {
  const fixture = await startPpFixture();
  // Every host name reaches the stand-in, so pages keep PhonePe-like origins.
  const { context, close } = await launchChromium({ args: [`--host-resolver-rules=MAP * 127.0.0.1:${fixture.port}`] });
  try {
    await context.addInitScript(READER);
    for (const [what, run, expected] of cases) {
      const page = await context.newPage();
      await page.goto(TOP);
      assert.deepEqual(await run(page), expected, what);
      await page.close();
    }
  } finally {
    await close();
    await fixture.close();
  }
});
