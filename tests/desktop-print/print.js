// Prints for real through the host and a test spooler, and reports each step
// on the console, where the test reads it.
const report = (name, value) => console.log('NURVO-TEST ' + JSON.stringify({ name, value }));
const toBase64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };

const SLIP = `<div class="paper p-thermal" style="font:14px sans-serif;color:#000;padding:4px">
  <div style="font-size:20px;font-weight:800;text-align:center">ASHA MEDICALS</div>
  <div>Bill INV-12</div><div style="height:200px;border-left:8px solid #000"></div><b>TOTAL ₹ 120.00</b></div>`;
const BILL = `<div class="paper p-a4" style="font:14px sans-serif"><div class="p-top">ASHA MEDICALS</div>
  <table class="p-items"><thead><tr><th>Sn</th><th>Item</th><th>Amount</th></tr></thead>
  <tbody><tr><td>1</td><td>Dolo 650 strip</td><td class="r">32.00</td></tr></tbody></table>
  <div class="p-sum">Bill No INV-12 · Grand total 999.50</div></div>`;

(async () => {
  try {
    await Native.invoke('app_ready');
    localStorage.clear();
    report('printers', await Printer.printers());

    localStorage.setItem('nv_printer_v1', JSON.stringify({ roll: { printer: 'Roll-80', quiet: true, copies: 1 } }));
    await Printer.sheet(SLIP, { size: '80mm auto', margin: '3mm', title: 'Slip INV-12' });
    report('slip', 'sent');

    const spec = { cols: 136, line: 129, cpi: 17, pageLines: 72, quality: 'nlq', feed: 6,
      pages: [[DotMatrix.L('TOTAL', { b: 1, w: 1 })]] };
    const dot = await Printer.direct(DotMatrix.markup(spec), { printer: 'Dots', title: 'Dot INV-12' });
    report('dot', { ok: dot.ok, how: dot.how, bytes: Array.from(DotMatrix.bytes(spec)) });

    const pdf = await Printer.toPdfBytes(BILL, { size: 'A4', title: 'INV-12' });
    report('pdf', pdf ? toBase64(pdf) : null);

    const page = await Printer.direct(BILL, { printer: 'Laser', title: 'Page INV-12' });
    report('page', page);
  } catch (e) {
    report('failed', String(e && e.stack ? e.stack : e));
  }
})();
