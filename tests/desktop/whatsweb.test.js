// The shop's own WhatsApp from Settings → WhatsApp in the real program, with
// the stand-in WhatsApp page: linked by scanning the code shown in Settings,
// the test message and test PDF sent through the host into the stand-in's
// chat, the bill message rewritten, a saved bill sent by itself in the
// shop's own words, and a bill that cannot go told as not sent.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, startDisplay, startProgram, probedIndex } = require('../lib/desktop');
const { startService } = require('../lib/service');
const { startWaFixture } = require('../lib/wa-fixture');

// The shipped index.html with a probe last, which works the page the way a
// person would (buttons pressed, boxes filled) and reports what it sees.
function probedPage(phone, password) {
  return probedIndex('whatsweb', `
      const $ = (s) => document.querySelector(s);
      const button = (root, words) => [...(root || document).querySelectorAll('button')].find((b) => b.textContent.trim() === words && !b.disabled);
      // The outcome notices; the host's own notes (the code to scan) are not one.
      const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent)
        .filter((t) => /^(Sent on WhatsApp|Not sent|The |That |Message saved|An earlier)/.test(t));
      const seen = new Set();
      const once = (name, value) => { if (!seen.has(name)) { seen.add(name); report(name, value); } };
      let step = 'signin';
      let busy = false;
      const run = async () => {
        if (busy) return;
        busy = true;
        try {
          if (step === 'signin' && $('#signinForm') && !$('#signin').hidden && $('#phone')) {
            $('#phone').value = ${JSON.stringify(phone)};
            $('#password').value = ${JSON.stringify(password)};
            $('#signinBtn').click();
            step = 'shell';
          } else if (step === 'shell' && !$('#shell').hidden && typeof show === 'function') {
            show('settings', { section: 'whatsapp' });
            step = 'switch';
          } else if (step === 'switch' && $('#s-whatsapp [data-w="use"]')) {
            $('#s-whatsapp [data-w="use"]').click();
            step = 'link';
          } else if (step === 'link' && button($('#s-whatsapp'), 'Link WhatsApp')) {
            button($('#s-whatsapp'), 'Link WhatsApp').click();
            step = 'code';
          } else if (step === 'code' && $('#s-whatsapp img.wweb-qr')) {
            report('code', $('#s-whatsapp img.wweb-qr').src.slice(0, 22));
            step = 'linked';
          } else if (step === 'linked' && $('#s-whatsapp .wweb-state.on')) {
            report('linked', $('#s-whatsapp .wweb-state.on b').textContent);
            $('#s-whatsapp [data-w="number"]').value = '98220 12345';
            $('#s-whatsapp [data-w="test"]').click();
            step = 'ask-text';
          } else if (step === 'ask-text' && $('.wweb-ask')) {
            report('asked', $('.wweb-ask .wweb-line').textContent);
            $('.wweb-ask [data-wa="yes"]').click();
            step = 'text-sent';
          } else if (step === 'text-sent' && toasts().length) {
            report('text-sent', toasts());
            document.querySelectorAll('.toast').forEach((t) => t.remove());
            $('#s-whatsapp [data-w="test-pdf"]').click();
            step = 'ask-pdf';
          } else if (step === 'ask-pdf' && $('.wweb-ask')) {
            report('asked-pdf', $('.wweb-ask .wweb-line').textContent);
            $('.wweb-ask [data-wa="yes"]').click();
            step = 'pdf-sent';
          } else if (step === 'pdf-sent' && toasts().length) {
            report('pdf-sent', toasts());
            report('trail', WaWeb.notes().map((n) => n.what));
            document.querySelectorAll('.toast').forEach((t) => t.remove());
            const box = $('#s-whatsapp [data-w="message"] textarea');
            box.value = 'Namaste {customer}\\nBill {bill_no} · {total}\\nDiscount: {discount}\\nShukriya, {shop}';
            box.dispatchEvent(new Event('input'));
            button($('#s-whatsapp [data-w="message"]'), 'Save the message').click();
            step = 'saved-words';
          } else if (step === 'saved-words' && toasts().length) {
            report('saved-words', toasts());
            document.querySelectorAll('.toast').forEach((t) => t.remove());
            $('#s-whatsapp [data-w="after"]').click();
            $('#s-whatsapp input[value="auto"]').click();
            step = 'auto';
          } else if (step === 'auto' && $('.modal [data-yes]')) {
            $('.modal [data-yes]').click();
            step = 'bill';
          } else if (step === 'bill' && WaWeb.mode() === 'auto' && WaWeb.afterSave()) {
            step = 'saving';
            show('billing');
            const got = await API.request('/products');
            const list = Array.isArray(got) ? got : (got.products || got.items || got.data || []);
            Billing.commitMed(list.find((p) => p.name === 'Dolo 650 Tablet'));
            Bill.state.customerName = 'Asha Patil';
            Bill.state.customerPhone = '9822012345';
            const out = await Billing.doSave({});
            report('bill-saved', out && out.saved ? out.saved.invoiceId || out.saved.invoiceNumber : null);
            step = 'bill-sent';
          } else if (step === 'bill-sent') {
            // Whatever the send ends in is reported, so a failed send shows its words, not a wait.
            const t = [...document.querySelectorAll('.toast')].map((x) => x.textContent)
              .find((x) => !/^Sending the bill|^Bill .* saved$/.test(x));
            if (t) { report('bill-sent', t); report('bill-trail', WaWeb.notes().map((n) => n.what)); step = 'bare'; }
          } else if (step === 'bare' && WaWeb.readiness(Date.now()).ready) {
            // A bill without words to a chat whose Attach menu has no Document item: nothing can go.
            // (Sent once the gap kept between bills by themselves has passed.)
            step = 'done';
            document.querySelectorAll('.toast').forEach((t) => t.remove());
            const before = WaWeb.counts(Date.now()).n;
            const r = await WaWeb.sendBill({ customerPhone: '98220 99999', customerName: 'Ravi' }, { text: '', pdf: () => WaWeb.testPdf() });
            const shown = [...document.querySelectorAll('.toast')].find((x) => !/^Sending the bill/.test(x.textContent));
            report('bare', { sent: r.sent, outcome: r.outcome, pdf: r.pdf, counted: WaWeb.counts(Date.now()).n - before,
              words: shown && shown.textContent, colour: shown && getComputedStyle(shown).backgroundColor });
          }
        } catch (e) {
          report('probe-error', String(e && e.stack || e));
          step = 'done';
        } finally { busy = false; }
      };
      setInterval(run, 100);
      addEventListener('error', (e) => report('page-error', String(e.message)));
  `);
}

it('Settings → WhatsApp links, tries a message and a PDF, and a saved bill goes out in the shop\'s words', async () => {
  const svc = await startService();
  const fixture = await startWaFixture();
  fixture.state.withoutDocument.push('919822099999');
  const display = await startDisplay();
  const phone = '9812345692';
  const password = 'secret1';
  const post = (p, body, token) => fetch(svc.origin + '/api' + p, {
    method: 'POST', headers: { 'content-type': 'application/json', ...(token ? { authorization: 'Bearer ' + token } : {}) },
    body: JSON.stringify(body),
  }).then((r) => r.json());
  await post('/auth/signup-otp', { phone });
  await post('/auth/verify-signup-otp', { phone, otp: await svc.codeFor(phone) });
  const shop = await post('/auth/signup', { phone, password, name: 'Owner', shopName: 'Nirmal Medicals', app: 'pharmacy' });
  const inMonths = (n) => { const d = new Date(); const at = new Date(d.getFullYear(), d.getMonth() + n, 1); return `${String(at.getMonth() + 1).padStart(2, '0')}/${String(at.getFullYear()).slice(2)}`; };
  await post('/products', { name: 'Dolo 650 Tablet', brand: 'Micro Labs', sellingPrice: 30.5, mrp: 30.5, purchasePrice: 20, gstType: 'include', gstRate: '5%',
    unit: 'Strip', hsnCode: '3004', quantity: 20,
    extra: { app: 'pharmacy', unitsPerPack: 15, batches: [{ batchNo: 'DL24', expiryDate: inMonths(14), stock: 20, mrp: 30.5, cost: 20 }] } }, shop.accessToken);

  const program = startProgram(display, {
    binary: 'nurvo-pharmacy-test', pages: [probedPage(phone, password)],
    env: { NURVO_SERVER_URL: svc.origin, NURVO_WHATSAPP_URL: fixture.origin },
  });
  const problem = () => JSON.stringify(program.reports('probe-error').concat(program.reports('page-error')));
  try {
    // The code the stand-in shows reaches Settings as a picture; the "phone" scans it.
    assert.equal(await program.result('code', 60000), 'data:image/png;base64,');
    fixture.scan();
    assert.equal(await program.result('linked', 30000), 'Linked to +91 98000 00001');

    // The test message, confirmed in the program's own card.
    assert.equal(await program.result('asked', 15000), 'To +91 98220 12345');
    assert.deepEqual(await program.result('text-sent', 90000), ['Sent on WhatsApp'], problem());
    assert.deepEqual(fixture.state.arrived[0], { phone: '919822012345', kind: 'text', text: 'Nurvo test — WhatsApp is working from this counter.' });

    // The test PDF, with the words under it.
    assert.equal(await program.result('asked-pdf', 15000), 'To +91 98220 12345 · with the PDF Nurvo-test.pdf');
    assert.deepEqual(await program.result('pdf-sent', 120000), ['Sent on WhatsApp, with the PDF'], problem());
    const doc = fixture.state.arrived[1];
    assert.equal(doc.kind, 'document');
    assert.equal(doc.name, 'Nurvo-test.pdf');
    assert.match(Buffer.from(doc.base64, 'base64').toString('latin1'), /^%PDF-1\.4[\s\S]*\(Nurvo - WhatsApp test PDF\) Tj[\s\S]*%%EOF\n$/);

    // The trail lists every step: the host's own, and what the page added.
    const trail = await program.result('trail');
    for (const line of ['to +91 98220 12345, Send pressed in Nurvo', 'to +91 98220 12345, with the PDF, Send pressed in Nurvo', 'sent']) {
      assert.ok(trail.includes(line), line + '\n' + trail.join('\n'));
    }
    assert.ok(trail.some((l) => /^\d+\.\ds message sent$/.test(l)), trail.join('\n'));
    assert.ok(trail.some((l) => /^\d+\.\ds document sent$/.test(l)), trail.join('\n'));

    // The bill message rewritten, and a saved bill sent by itself in those words.
    assert.deepEqual(await program.result('saved-words', 30000), ['Message saved — every counter of the shop sends it']);
    const billNo = await program.result('bill-saved', 60000);
    assert.ok(billNo, problem());
    assert.equal(await program.result('bill-sent', 120000), 'Sent on WhatsApp to Asha Patil, with the PDF',
      `${problem()}\n${(program.reports('bill-trail')[0] || []).join('\n')}`);
    const bill = await waitFor(() => fixture.state.arrived[2], 10000, 'the bill in the chat');
    assert.equal(bill.kind, 'document');
    assert.equal(bill.name, billNo.replace(/[^A-Za-z0-9_.-]+/g, '-') + '.pdf');
    assert.equal(bill.caption, `Namaste Asha Patil\nBill ${billNo} · ₹31.00\nShukriya, Nirmal Medicals`);
    assert.ok(Buffer.from(bill.base64, 'base64').subarray(0, 5).toString() === '%PDF-', 'the bill went as a PDF');

    // No way could attach the PDF and there were no words: not sent, not counted, said in red.
    assert.deepEqual(await program.result('bare', 180000), {
      sent: false, outcome: 'nothing-sent', pdf: 'not-attached', counted: 0,
      words: 'Nothing went to Ravi on WhatsApp — the PDF could not be attached and there was no message; send it by hand',
      colour: 'rgb(185, 28, 28)',
    }, problem());
    assert.equal(fixture.state.arrived.length, 3, 'nothing more arrived');
    assert.deepEqual(program.reports('page-error'), []);
    assert.deepEqual(program.reports('probe-error'), []);
  } finally {
    await program.stop();
    await display.stop();
    await fixture.close();
    await svc.stop();
  }
});
