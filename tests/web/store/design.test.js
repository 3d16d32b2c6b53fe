// The design studio's rules that need no screen: the preview's address, the
// GIF ceiling of the picture upload, and which links the store may carry.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../lib/load.js');

// A file reader that hands back a data address of the file's stated type.
class FakeReader {
  readAsDataURL(file) { this.result = `data:${file.type || 'image/gif'};base64,R0lGODlh`; queueMicrotask(() => this.onload()); }
}
const page = load(['money.js', 'dates.js', 'store.js'], { location: { origin: 'http://127.0.0.1:4000' }, FileReader: FakeReader });
const SD = page.StoreDesign;

test('the preview address carries the draft as base64url of its UTF-8 JSON, the top picture as an address', () => {
  const draft = { announcement: 'दवाइयाँ घर तक — ₹499 से ऊपर मुफ़्त 💊', tokens: { accent: '#0C831F', headerImage: 'local://ab12cd34' } };
  const c = { storefrontBase: 'http://127.0.0.1:4000/storefront', store: { slug: 'city-medicos' }, imgUrl: page.StoreScreen._rules.imgUrl };
  const src = SD.previewSrc(c, draft);
  const [base, payload] = src.split('?preview=');
  assert.equal(base, 'http://127.0.0.1:4000/storefront/city-medicos');
  assert.doesNotMatch(payload, /[+/=]/);
  const back = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  assert.equal(back.announcement, draft.announcement);
  assert.equal(back.tokens.headerImage, 'http://127.0.0.1:4000/storefront/api/store/image/ab12cd34');
  assert.equal(draft.tokens.headerImage, 'local://ab12cd34', 'the draft itself keeps its reference');
});

test('a GIF goes up unchanged up to 600 KB and is refused past it with its size', async () => {
  const sent = [];
  const c = { api: async (p, o) => { sent.push([p, o.body.imageData]); return { ref: 'local://0a0b0c0d' }; } };
  const gif = (size, more = {}) => Object.assign({ type: 'image/gif', name: 'offer.gif', size }, more);
  assert.equal(await SD.upload(c, gif(614400)), 'local://0a0b0c0d');
  assert.deepEqual(sent, [['/store/images', 'data:image/gif;base64,R0lGODlh']]);
  await assert.rejects(SD.upload(c, gif(614401)), { message: 'A GIF is kept as it is, so it has to be under 600 KB — this one is 600 KB' });
  await assert.rejects(SD.upload(c, gif(700000, { type: '', name: 'SALE.GIF' })), { message: 'A GIF is kept as it is, so it has to be under 600 KB — this one is 684 KB' });
  assert.equal(sent.length, 1, 'nothing sent for a refused GIF');
  const none = { api: async () => ({}) };
  await assert.rejects(SD.upload(none, gif(10)), { message: 'The picture was not kept' });
});

test('links: a page of the store or an http(s) address, nothing that runs or leaves unseen', () => {
  for (const good of ['', '/', '/category/all', '/product/dolo-650?x=1', 'https://wa.me/919876543210', 'HTTP://shop.example/offers']) {
    assert.equal(SD.linkOk(good), true, good);
  }
  for (const bad of ['javascript:alert(1)', 'JavaScript:alert(1)', ' javascript:alert(1)', 'data:text/html,<b>x</b>', 'tel:9876543210',
    '//evil.example/x', '/\\evil.example', 'https://', 'https:///x', 'category/all', '/a b', 'java\tscript:alert(1)',
    'https://shop.example/"onmouseover="alert(1)', "/offers'x", '/offers<script>', '/a`b']) {
    assert.equal(SD.linkOk(bad), false, bad);
  }
});
