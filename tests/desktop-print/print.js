// Prints for real through the host and a test spooler, and reports each step
// on the console, where the test reads it.
const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
const toBase64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };

// The bill as the shop's papers lay it out: a slip on the 80 mm roll, A4 for the PDF.
const SHOP = { shopName: 'Asha Medicals', address: 'Karve Road, Pune', phone: '020 2543 1122' };
const paperOf = (paper) => { Settings.set('paper', paper); return Receipt.html(window.BILL, SHOP); };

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

    const spec = { cols: 136, line: 129, cpi: 17, pageLines: 72, quality: 'nlq', feed: 6,
      pages: [[DotMatrix.L('TOTAL', { b: 1, w: 1 })]] };
    const dot = await Printer.direct(DotMatrix.markup(spec), { printer: 'Dots', title: 'Dot INV-12' });
    report('dot', { ok: dot.ok, how: dot.how, bytes: Array.from(DotMatrix.bytes(spec)) });

    // The bill's PDF in the shop's design, as a bill is sent: written by the web view.
    Settings.set('paper', 'a4');
    const pdf = await Receipt.designPdf(window.BILL, SHOP);
    report('pdf', pdf ? toBase64(pdf) : null);

    report('gone', await Printer.direct(BILL, { printer: 'No-Such-Printer' }));
    const page = await Printer.direct(BILL, { printer: 'Laser', title: 'Page INV-12' });
    report('page', page);
  } catch (e) {
    report('failed', String(e && e.stack ? e.stack : e));
  }
})();
