// A bare page with the shell, the keyboard look's script and its sheet: what
// the look's browser tests and its benchmark stand the frame on.
'use strict';

const SHELL = '<div id="shell" class="shell" style="height:100vh">'
  + '<aside id="side" class="side"></aside><main id="main" class="main"></main></div>';
const STYLES = ['/css/styles.css', '/css/look.css'];
const SCRIPTS = ['/js/core/money.js', '/js/core/dates.js', '/js/look/tp-core.js'];

// The page, with the look chosen and its frame up.
async function openLook(b) {
  const page = await b.open({ body: SHELL, styles: STYLES, scripts: SCRIPTS });
  await page.evaluate(() => {
    document.body.style.margin = '0';
    document.documentElement.setAttribute('data-theme', 'tally');
    if (!TP.mount()) throw new Error('the frame did not mount');
  });
  return page;
}

module.exports = { SHELL, STYLES, SCRIPTS, openLook };
