// The WhatsApp window of the real program, pointed at the test's own
// stand-in for WhatsApp Web: made off screen without a taskbar button,
// linked when the "phone" scans, then a message and PDFs sent into the
// stand-in's chats, a number that is not on WhatsApp, and a send left for a
// person whose window is closed under it.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, startDisplay, startProgram, scenarioPages, outsideWindow } = require('../lib/desktop');
const { startWaFixture } = require('../lib/wa-fixture');

const waWindow = (display, pid) => outsideWindow(display, pid, 'WhatsApp — Nurvo');

// A small PDF of bytes that are not text, so the bytes that arrive prove the hand-over.
const PDF = Buffer.concat([Buffer.from('%PDF-1.4\n'), Buffer.from(Array.from({ length: 300000 }, (_, i) => (i * 131) % 256)),
  Buffer.from('\n%%EOF\n')]);

describe('WhatsApp window', () => {
  it('links off screen, sends a message and PDFs into the chat with their steps, and answers failures', async () => {
    const fixture = await startWaFixture();
    const display = await startDisplay();
    const pdf = PDF.toString('base64');
    const sends = [
      { phone: '+91 98220 12345', text: 'Bill 12 — ₹ 240.50 & thanks\nvisit again', pdf: null, name: null, auto: true },
      { phone: '919822012345', text: 'Your bill', pdf, name: 'INV-12.pdf', auto: true },
      { phone: '919822012345', text: '', pdf, name: null, auto: true },
      { phone: '910000000001', text: 'hello', pdf: null, name: null, auto: true },
    ];
    const program = startProgram(display, {
      binary: 'nurvo-pharmacy-test',
      pages: scenarioPages({ whatsapp: { sends, confirm: { phone: '919822012345', text: 'wait for me', pdf: null, name: null } } }),
      env: { NURVO_WHATSAPP_URL: fixture.origin },
    });
    // The chat tells the stand-in what reached it on its own time: a send the program
    // calls done is checked once the chat has it, never at the moment of the answer.
    const arrival = (n, what) => waitFor(() => fixture.state.arrived[n], 20000, what);
    try {
      assert.deepEqual(await program.result('wa-connect'), { ok: true, value: 'opened' });
      assert.deepEqual(await program.result('wa-connect-again'), { ok: true, value: 'already open' });

      // Made off screen, mapped, without a taskbar button, before the code is scanned.
      // (The window system may report it at 0,0 for a moment while it maps.)
      const made = await waitFor(async () => {
        const w = await waWindow(display, program.pid);
        return w && w.mapped && w.x <= -20000 && w.y <= -20000 && w;
      }, 15000, 'the WhatsApp window mapped off screen');
      assert.equal(made.skipTaskbar, true);
      await waitFor(() => program.reports('wa-event').some((e) => e.login === 'qr' && e.qr.startsWith('data:image/png')),
        20000, 'the code to scan');

      // The outside page may not take the window to the program's own pages.
      fixture.sendAway('nurvo://app/index.html');
      const still = await waitFor(() => fixture.state.reports.find((r) => r.kind === 'still'), 30000, 'the page staying');
      assert.ok(still.href.startsWith(fixture.origin + '/'), still.href);

      fixture.scan();
      assert.equal((await program.result('wa-status', 20000)).login, 'ready');
      assert.equal((await program.result('wa-status')).me, '919800000001');
      // A window whose page is changing can be off the search a moment.
      const linked = await waitFor(() => waWindow(display, program.pid), 15000, 'the WhatsApp window once linked');
      assert.ok(linked.x <= -20000 && linked.y <= -20000 && linked.skipTaskbar, JSON.stringify(linked));

      // A message alone: the chat opens with the words in its box.
      const message = await program.result('wa-send-0', 90000);
      assert.equal(message.ok, true, JSON.stringify(message));
      assert.equal(message.value.pdf, 'none');
      assert.match(message.value.steps[0], /^0\.\ds opening the chat with the message$/);
      assert.match(message.value.steps.at(-1), /^\d+\.\ds message sent$/);
      assert.deepEqual(await arrival(0, 'the message in the chat'), { phone: '919822012345', kind: 'text', text: 'Bill 12 — ₹ 240.50 & thanks\nvisit again' });

      // A PDF with words that take under it: one document, its exact bytes, the words as its caption.
      const captioned = await program.result('wa-send-1', 120000);
      assert.equal(captioned.ok, true, JSON.stringify(captioned));
      assert.equal(captioned.value.pdf, 'document');
      assert.equal(captioned.value.captioned, true);
      assert.ok(captioned.value.steps.some((l) => /s the message under the document: typed$/.test(l)), captioned.value.steps.join('\n'));
      assert.ok(!captioned.value.steps.some((l) => l.includes('send the message')));
      const doc = await arrival(1, 'the captioned document in the chat');
      assert.deepEqual({ ...doc, base64: undefined }, { phone: '919822012345', kind: 'document', name: 'INV-12.pdf', type: 'application/pdf', base64: undefined, caption: 'Your bill' });
      assert.ok(Buffer.from(doc.base64, 'base64').equals(PDF), 'the PDF arrived byte for byte');

      // A PDF alone, under the default name.
      const alone = await program.result('wa-send-2', 120000);
      assert.equal(alone.ok, true, JSON.stringify(alone));
      assert.equal(alone.value.captioned, false);
      assert.equal((await arrival(2, 'the document alone in the chat')).name, 'bill.pdf');
      assert.equal(fixture.state.arrived[2].caption, '');

      // A number WhatsApp does not know.
      const unknown = await program.result('wa-send-3', 90000);
      assert.equal(unknown.ok, false);
      const failure = JSON.parse(unknown.error);
      assert.equal(failure.error, 'not-on-whatsapp');
      assert.match(failure.steps.at(-1), /s WhatsApp said: Phone number shared via url is invalid\.$/);
      assert.equal(fixture.state.arrived.length, 3);

      // Left for a person: brought up into view; closed under it, the send says so.
      await program.result('wa-held-up', 90000);
      const closed = await program.result('wa-closed-send', 30000);
      assert.equal(closed.ok, false);
      assert.equal(JSON.parse(closed.error).error, 'window-closed');
      assert.deepEqual(await program.result('wa-status-closed', 20000),
        { open: false, parked: false, busy: false, login: 'closed', me: '919800000001', qr: '', expired: false });

      // The stand-in's pages never saw the program's page API, and had the page script from their start.
      const pages = fixture.state.reports.filter((r) => r.kind === 'page');
      assert.ok(pages.length >= 5);
      for (const p of pages) assert.deepEqual({ native: p.native, handler: p.handler, startScript: p.startScript },
        { native: 'undefined', handler: false, startScript: true });
      assert.deepEqual(program.reports('page-error'), []);
    } finally {
      await program.stop();
      await display.stop();
      await fixture.close();
    }
  });
});
