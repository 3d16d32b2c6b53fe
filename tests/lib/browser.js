// Headless Chromium over a page of the running local service, for the
// front end's browser tests. Each opened page starts from the service's own
// origin, so scripts and style sheets load by their page paths.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startService, ROOT } = require('./service');
const { partsOf, WEB_JS } = require('./load');

const CHROMIUM = '/usr/bin/chromium';
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// One headless Chromium with a profile folder of its own, removed on close;
// `args` add to its command line. Its clock reads India's time, as a shop's
// computer does, so the page's day is the service's day at any hour of the run.
async function launchChromium({ args = [], viewport, timezoneId = 'Asia/Kolkata' } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-chromium-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM, headless: true, args: [...ARGS, ...args], timezoneId, ...(viewport ? { viewport } : {}),
    });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  // A wait still ends the moment its condition holds; this is only how long
  // one may take before it fails. A machine running every suite at once took
  // a page more than the 30 s Playwright allows to start the counter.
  context.setDefaultTimeout(60000);
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The service serving web/ (or another folder of pages), and one browser with
// a profile folder of its own; `args` go to the service (a medicine list of the
// test's own, say).
async function startBrowser({ args = [], web = path.join(ROOT, 'web') } = {}) {
  const svc = await startService({ web, args });
  let browser;
  try {
    browser = await launchChromium({ viewport: { width: 1200, height: 800 } });
  } catch (e) {
    await svc.stop();
    throw e;
  }
  const { context } = browser;
  // A page with the given body markup, the style sheets and the scripts, in that order.
  async function open({ body = '', styles = [], scripts = [] } = {}) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    // A page of the origin that runs no script of its own, so the tests'
    // scripts are the only ones loaded.
    await page.goto(svc.origin + '/api/health');
    await page.setContent(`<!doctype html><html><head><meta charset="utf-8"></head><body>${body}</body></html>`);
    for (const url of styles) await page.addStyleTag({ url });
    await addScripts(page, scripts);
    page.errors = errors;
    return page;
  }
  // Another computer on the same service: a browser profile of its own, so
  // nothing this one keeps (sign-in, kept copies) is shared.
  const others = [];
  async function newProfile() {
    const other = await launchChromium({ viewport: { width: 1200, height: 800 } });
    others.push(other);
    return other.context;
  }
  async function close() {
    for (const other of others) await other.close();
    await browser.close();
    await svc.stop();
  }
  return { svc, context, open, close, newProfile };
}

// Adds the page scripts at these addresses, each followed by its parts, as on
// the counter's page.
async function addScripts(page, urls) {
  for (const url of urls) {
    await page.addScriptTag({ url });
    const main = /^\/js\/(.+\.js)$/.exec(url);
    if (main) for (const part of partsOf(path.join(WEB_JS, main[1]))) await page.addScriptTag({ url: '/js/' + path.relative(WEB_JS, part).replace(/\\/g, '/') });
  }
}

module.exports = { startBrowser, launchChromium, addScripts };
