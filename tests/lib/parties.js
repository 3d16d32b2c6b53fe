// A party's page in the ordinary look, opened from its register the way a
// chemist opens it (the keyboard look switched off first): what it says is
// owed and where the statement closes, over the whole of its history.
'use strict';

async function partyPage(page, kind, name) {
  await page.evaluate((view) => show(view), kind === 'supplier' ? 'dir-sup' : 'dir-cust');
  // The register reads the server afresh before it draws its rows.
  const row = page.locator('[data-dir] tr[data-row]').filter({ has: page.locator('td > b', { hasText: name }) });
  await row.click();
  await page.waitForSelector('[data-dir-page] [data-page-due]');
  await page.click('[data-dir-page] [data-period="all"]');
  await page.waitForFunction(() => {
    const count = document.querySelector('[data-dir-page] .dir-count');
    return !!count && !/reading/.test(count.textContent) && document.querySelector('[data-period="all"]').classList.contains('on');
  });
  return page.evaluate(() => ({
    owes: document.querySelector('[data-page-due]').textContent,
    closing: document.querySelector('[data-closing]').textContent,
  }));
}

module.exports = { partyPage };
