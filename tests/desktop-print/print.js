// Prints for real through the host and a test spooler, and reports each step
// on the console, where the test reads it.
const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
const toBase64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
async function until(find) {
  for (;;) { const found = find(); if (found) return found; await frame(); }
}

// The bill as the shop's papers lay it out: a slip on the 80 mm roll, A4 for the PDF.
const SHOP = { shopName: 'Asha Medicals', address: 'Karve Road, Pune', phone: '020 2543 1122' };
const paperOf = (paper) => { Settings.set('paper', paper); return Receipt.html(window.BILL, SHOP); };
const numbered = (no) => ({ ...window.BILL, invoiceNumber: no });

(async () => {
  try {
    await Native.invoke('app_ready');
    localStorage.clear();
    const SLIP = paperOf('thermal');
    const BILL = paperOf('a4');
    report('printers', await Printer.printers());

    localStorage.setItem('nv_printer_v1', JSON.stringify({ roll: { printer: 'Roll-80', quiet: true, copies: 1 } }));
    await Printer.sheet(SLIP, { size: '80mm auto', margin: '3mm', title: 'Slip INV-12' });
    report('slip', 'sent');

    // The studio's slip sent to the 58 mm printer chosen there: the box starts
    // on it and the slip is remade for its roll.
    localStorage.setItem('nv_printer_v1', JSON.stringify({ roll: { printer: 'Roll-80', copies: 1 } }));
    Settings.set('paper', 'thermal');
    const roll = Receipt.sheetFor(window.BILL, SHOP);
    const sent = Printer.direct(roll.html, { printer: 'Roll-58', title: 'Slip58 INV-12', size: roll.size, margin: roll.margin, rebuildRoll: roll.rebuildRoll });
    const box = await until(() => document.querySelector('.pd-slipcard'));
    const select = box.querySelector('.pd-printer');
    report('slipbox', select.options[select.selectedIndex].textContent);
    box.querySelector('.pd-print').click();
    await sent;
    report('slip58', 'sent');
    Settings.set('paper', 'a4');

    const spec = { cols: 136, line: 129, cpi: 17, pageLines: 72, quality: 'nlq', feed: 6,
      pages: [[DotMatrix.L('TOTAL', { b: 1, w: 1 })]] };
    const dot = await Printer.direct(DotMatrix.markup(spec), { printer: 'Dots', title: 'Dot INV-12' });
    report('dot', { ok: dot.ok, how: dot.how, bytes: Array.from(DotMatrix.bytes(spec)) });

    // The bill's PDF in the shop's design, as a bill is sent: written by the web view.
    const pdf = await Receipt.designPdf(window.BILL, SHOP);
    report('pdf', pdf ? toBase64(pdf) : null);

    report('gone', await Printer.direct(BILL, { printer: 'No-Such-Printer' }));
    const page = await Printer.direct(BILL, { printer: 'Laser', title: 'Page INV-12' });
    report('page', page);

    // As the studio prints to a page printer: the bill with more than nine
    // columns turns sideways; upright, it and its two copies fit one sheet.
    const studio = async (name, no) => {
      const job = Receipt.sheetFor(numbered(no), SHOP);
      const r = await Printer.direct(job.html, { printer: 'Laser', title: job.title, size: job.size, margin: job.margin });
      report(name, { size: job.size, ok: r.ok });
    };
    await studio('sideways', 'INV-21');
    Settings.set('invAutoWide', false);
    await studio('upright', 'INV-22');
    Settings.set('invCopies', '2');
    await studio('copies', 'INV-23');
    Settings.set('invCopies', '1');

    // The studio's slip box cancelled: nothing is "Printed".
    Settings.set('paper', 'thermal');
    const shown = InvoiceStudio.open(numbered('INV-25'), {});
    await shown.ready;
    shown.el.querySelector('[data-bs="print"]').click();
    (await until(() => document.querySelector('.pd-slipcard [data-close]'))).click();
    await until(() => !shown.state.busy);
    report('slip-cancelled', { printed: !shown.el.querySelector('.bs-printed').hidden });
    shown.close(true);
    Settings.set('paper', 'a4');

    // The print box, 2 pages per sheet, "Save as PDF…" (its save box answered with a file of the app's own).
    let saved = null;
    const host = { ...Native, invoke: (name, args, o) => (name === 'print_pdf_path'
      ? Native.invoke('print_temp_pdf_path', args).then((p) => { saved = p; return p; })
      : name === 'reveal_saved' ? Promise.resolve(null) : Native.invoke(name, args, o)) };
    const job = Receipt.sheetFor(numbered('INV-24'), SHOP);
    const remount = (doc, o) => Printer._mount(doc, o).holder;
    const answer = Printer.dialog(host, await Printer.printers(), { html: job.html, size: job.size, margin: job.margin, title: job.title, remount });
    const card = (await until(() => document.querySelector('.pd-card .pd-per'))).closest('.pd-card');
    card.querySelector('.pd-per').value = '2';
    card.querySelector('.pd-per').dispatchEvent(new Event('change'));
    const summary = card.querySelector('.pd-summary').textContent;
    card.querySelector('.pd-pdf').click();
    const how = await answer;
    document.querySelectorAll('.printsheet, #printsheet-style').forEach((el) => el.remove());
    const bytes = saved ? await Native.invoke('print_read_pdf', { path: saved }) : null;
    report('twoup', { how, summary, pdf: bytes ? toBase64(bytes) : null });
  } catch (e) {
    report('failed', String(e && e.stack ? e.stack : e));
  }
})();
