// The shipped counter page, opened fresh in the test browser, and a new shop
// signed up on it through the sign-up card with the code the service printed.
'use strict';

// Nobody signed in on this computer; `init` runs in the page before its scripts.
// `page.problems` collects errors thrown and page files that failed to load;
// the server's own refusals (a wrong password, an update feed this stand-in
// does not publish) are the page's business, not problems.
async function openCounterPage(b, { init, context = b.context } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push('console: ' + m.text());
  });
  page.on('response', (r) => {
    const u = new URL(r.url());
    if (r.status() >= 400 && !u.pathname.startsWith('/api/') && !u.pathname.includes('/updates/')) problems.push(`${r.status()}: ${u.pathname}`);
  });
  if (init) await page.addInitScript(init);
  await page.goto(b.svc.origin + '/splash.html');
  await page.evaluate(() => localStorage.clear());
  await page.goto(b.svc.origin + '/index.html');
  page.problems = problems;
  return page;
}

// Requests straight to the service under a sign-in's token, as another counter would.
function direct(b, token) {
  return async (method, path, body) => {
    const r = await fetch(b.svc.origin + '/api' + path, {
      method, headers: { 'content-type': 'application/json', authorization: 'Bearer ' + token },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return r.json();
  };
}

// A fresh counter page with a new shop signed up on it.
async function openSignedUp(b, shop) {
  const page = await openCounterPage(b);
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await signUp(b, page, shop);
  return page;
}

async function signUp(b, page, { shop = 'Asha Medicals', name = 'Asha', phone, typed = phone, password = 'secret1' }) {
  await page.click('#toSignup');
  await page.fill('#suShop', shop);
  await page.fill('#suName', name);
  await page.fill('#suPhone', typed);
  await page.click('#suSend');
  await page.waitForSelector('#suOtpWrap:not([hidden])');
  await page.fill('#suOtp', await b.svc.codeFor(phone));
  await page.click('#suVerify');
  await page.waitForFunction(() => document.getElementById('suOtpNote').textContent === 'Number confirmed.');
  await page.fill('#suPass', password);
  await page.fill('#suPass2', password);
  await page.click('#signupBtn');
  await page.waitForSelector('#shell:not([hidden])');
  return { phone, password, shop };
}

// A shop signed up straight through the service client, on a page that loads
// the scripts without the counter's cards.
async function signUpByApi(b, page, phone, { name = 'R Sharma', shop = 'Sharma Medicals', password = 'secret-123' } = {}) {
  await page.evaluate((ph) => API.sendSignupOtp(ph), phone);
  const code = await b.svc.codeFor(phone);
  await page.evaluate(async ([ph, otp, who, shopName, pw]) => {
    await API.verifySignupOtp(ph, otp);
    await API.signup({ name: who, shopName, phone: ph, password: pw });
  }, [phone, code, name, shop, password]);
}

// A member of staff added by the owner signed in on `page`, then the owner
// signed out and the staff member signed in through the sign-in card.
async function signInAsStaff(page, { ownerPhone, phone, name = 'Ravi', password = 'pass1', permissions = [] }) {
  await page.evaluate((body) => API.request('/staff', { method: 'POST', body }),
    { name, phone, password, role: 'staff', permissions });
  await staffCard(page, { ownerPhone, phone, password });
}

// Whoever is signed in on `page` signs out, and a member of staff already
// taken on signs in through the sign-in card.
async function staffCard(page, { ownerPhone, phone, password = 'pass1' }) {
  // The sign-out asks about whatever is still on this computer (a bill on the
  // counter, work not yet sent); a test changing logins means it to go.
  await page.evaluate(() => { signOut(); });
  await page.waitForFunction(() => {
    const yes = document.querySelector('.modal [data-yes]');
    if (yes) yes.click();
    const form = document.getElementById('signin');
    return !!form && !form.hidden;
  }, null, { polling: 100 });
  await staffSignIn(page, { ownerPhone, phone, password });
}

// A member of staff signs in on a sign-in card already showing.
async function staffSignIn(page, { ownerPhone, phone, password = 'pass1' }) {
  await page.waitForSelector('#signin:not([hidden])');
  await page.click('#toStaff');
  await page.fill('#ownerPhone', ownerPhone);
  await page.fill('#phone', phone);
  await page.fill('#password', password);
  await page.click('#signinBtn');
  await page.waitForSelector('#shell:not([hidden])');
}

// The shop's owner signed in on a second computer: a profile of its own, or
// the one given (one whose pages are served otherwise).
async function signInElsewhere(b, { phone, password = 'secret1', context }) {
  const page = await openCounterPage(b, { context: context || await b.newProfile() });
  await page.waitForSelector('#bootSplash', { state: 'detached' });
  await page.waitForSelector('#signin:not([hidden])');
  await page.fill('#phone', phone);
  await page.fill('#password', password);
  await page.click('#signinBtn');
  await page.waitForSelector('#shell:not([hidden])');
  return page;
}

// A phone number no other test process signs up with: its process id picks the block.
let phones = 0;
const nextPhone = () => String(9400000000 + process.pid % 100000 * 10 + (phones++));

// Saved by keyboard (Enter on the empty item box, then Yes), the saved bill's
// box put away with F2; the bill as the service filed it, read by `bills`
// (else by the page's own login).
async function saveByKeys(page, bills = () => page.evaluate(async () => (await API.request('/invoices')).invoices)) {
  await page.focus('#entry');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.hasAttribute('data-yes'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /^Bill \S+ saved$/.test((document.querySelector('.bs-studio .bs-name') || {}).textContent || ''));
  const no = (await page.textContent('.bs-studio .bs-name')).split(' ')[1];
  await page.keyboard.press('F2');
  const filed = await bills();
  return filed.find((x) => (x.invoiceNumber || x.invoiceId) === no);
}

// An empty bill in the Voucher skin with `settings` set, every box closed the
// way a person closes them (a question left open answers No), the caret in the item box.
async function emptyBill(page, settings = {}) {
  await page.evaluate((more) => {
    [...document.querySelectorAll('.modal-back')].reverse().forEach((m) => m.querySelector('[data-close]').click());
    document.querySelectorAll('.toast').forEach((t) => t.remove());
    Settings.set('skin', 'voucher');
    for (const [key, value] of Object.entries(more)) Settings.set(key, value);
    Bill.forget();
    show('billing');
  }, settings);
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
}

// A fresh bill of one Dolo at `price` in front, the last saved bill and every box put away.
async function freshBill(page, price) {
  await page.evaluate(() => {
    if (InvoiceStudio.current()) InvoiceStudio.current().close(true);
    [...document.querySelectorAll('.modal-back')].forEach((m) => m.querySelector('[data-close], [data-no]').click());
    Bill.forget();
    show('billing');
  });
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'entry');
  await page.fill('#entry', 'dolo');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => Bill.state.lines.length === 1);
  await page.evaluate((p) => { Bill.set(Bill.state.lines[0], 'price', p); Bill.changed(); }, price);
  await page.waitForFunction((p) => Math.abs(Bill.totals().grandTotal - p) < 0.001, price);
}

module.exports = { emptyBill, saveByKeys, freshBill, nextPhone, openCounterPage, openSignedUp, direct, signUp, signUpByApi, signInAsStaff, staffCard, staffSignIn, signInElsewhere };
