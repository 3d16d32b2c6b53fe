// Medicine pictures, the information card read from the service's own list,
// and pictures shrunk in a real canvas.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { startBrowser } = require('../../lib/browser');
const { signUpByApi } = require('../../lib/counter');

const DETAILS = { uses: 'Fever; Mild pain', side: 'Nausea', cls: 'Analgesic', store: 'Below 30°C', habit: true,
  safe: { alcohol: 'UNSAFE with alcohol', pregnancy: 'SAFE if prescribed', driving: 'CAUTION: may cause drowsiness', liver: 'Ask your doctor' } };
const ROWS = [
  ['Dolo 650 Tablet', '30.8', 'Micro Labs', 'Strip', 'Tablet', '15', 'Paracetamol (650mg)', '', 'https://img.example/dolo.jpg', '', JSON.stringify(DETAILS)],
  ['Plain 10 Tablet', '10', 'Acme', 'Strip', 'Tablet', '10', 'Something', '', '', '', ''],
];

let b, page, dir;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nurvo-list-'));
  const list = path.join(dir, 'list.tsv.gz');
  fs.writeFileSync(list, zlib.gzipSync(ROWS.map((r) => r.join('\t')).join('\n') + '\n'));
  b = await startBrowser({ args: ['--master', list] });
  page = await b.open({ styles: ['/css/styles.css'], scripts: ['/js/core/money.js', '/js/core/dates.js', '/js/core/api.js', '/js/core/settings.js',
    '/js/medicines/medimg.js', '/js/medicines/medinfo.js', '/js/medicines/imgc.js'] });
  await signUpByApi(b, page, '9830005001', { shop: 'Picture Medicals' });
});
after(async () => { if (b) await b.close(); fs.rmSync(dir, { recursive: true, force: true }); });

describe('medicine pictures', () => {
  it('shows only https pictures or the program\'s own, and the initials otherwise', async () => {
    const r = await page.evaluate(() => {
      const own = 'data:image/png;base64,iVBORw0KGgo=';
      return {
        of: ['https://img.example/a.jpg', 'http://img.example/a.jpg', 'javascript:alert(1)', own, 'data:text/html;base64,PGI+']
          .map((img) => MedImg.of({ extra: { img } })),
        rowPic: MedImg.of({ img: 'https://img.example/row.jpg' }),
        initials: [MedImg.initials('Dolo'), MedImg.initials('dolo 650 tablet')],
        none: MedImg.thumb({ name: 'Dolo 650', extra: { img: 'http://img.example/a.jpg' } }),
        named: MedImg.thumb({ name: 'A "quoted" <b>name</b>', img: 'https://img.example/b.jpg' }),
      };
    });
    assert.deepEqual(r.of, ['https://img.example/a.jpg', '', '', 'data:image/png;base64,iVBORw0KGgo=', '']);
    assert.equal(r.rowPic, 'https://img.example/row.jpg');
    assert.deepEqual(r.initials, ['D', 'D6']);
    assert.match(r.none, /class="mi-thumb mi-none".*title="No picture for this one">D6</);
    assert.ok(!r.named.includes('<b>') && r.named.includes('&lt;b&gt;') && r.named.includes('loading="lazy"'));
    const off = await page.evaluate(() => { Settings.set('medImages', false); const t = MedImg.thumb({ name: 'X' }); Settings.set('medImages', true); return t; });
    assert.equal(off, '', 'pictures switched off draw nothing, not even a placeholder');
  });

  it('opens a thumbnail large without the row under it hearing the click', async () => {
    const r = await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', `<div id="rows"><button id="row">${MedImg.thumb({ name: 'Dolo 650', img: 'https://img.example/d.jpg' })} Dolo</button></div>`);
      let rowHeard = 0;
      document.getElementById('row').addEventListener('click', () => { rowHeard++; });
      MedImg.wire(document.getElementById('rows'));
      MedImg.wire(document.getElementById('rows'));
      document.querySelector('#row img').click();
      const cap = document.querySelector('.mi-big .mi-cap').textContent;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return { rowHeard, cap, open: !!document.querySelector('.mi-big') };
    });
    assert.deepEqual(r, { rowHeard: 0, cap: 'Dolo 650', open: false });
  });
});

describe('medicine information', () => {
  const body = () => page.waitForFunction(() => {
    const el = document.querySelector('.mi-card .mi-body');
    return el && el.textContent !== 'Reading…' ? el.innerText : null;
  }).then((h) => h.jsonValue());

  it('reads what the list says once per key and shows it as text', async () => {
    const asked = [];
    page.on('request', (r) => { if (r.url().includes('/medicine-master/details')) asked.push(r.url()); });
    await page.evaluate(() => MedInfo.open({ name: '<img src=x onerror="window.hit=1">Dolo', extra: { mkey: 'dolo 650 tablet', salt: 'Paracetamol' } }));
    const text = await body();
    assert.match(text, /What it is used for\nFever\nMild pain\nCommon side effects\nNausea\nWhat to tell the customer/);
    assert.match(text, /Class Analgesic · Storage Below 30°C · Habit forming/);
    assert.match(text, /Not medical advice/);
    const marks = await page.$$eval('.mi-safe', (rows) => rows.map((r) => [r.querySelector('b').textContent, r.className]));
    assert.deepEqual(marks, [['Alcohol', 'mi-safe bad'], ['Pregnancy', 'mi-safe good'], ['Driving', 'mi-safe warn'], ['Liver', 'mi-safe ']]);
    assert.equal(await page.textContent('.mi-card h3'), '<img src=x onerror="window.hit=1">Dolo', 'a name is words, not markup');
    assert.equal(await page.$('.mi-card h3 img'), null);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('.mi-card'), null);
    await page.evaluate(() => MedInfo.open({ name: 'Dolo 650 Tablet' }));
    await body();
    assert.equal(asked.length, 1, 'the second time comes from the page\'s own copy');
  });

  it('says when the list has nothing, and never keeps a failure', async () => {
    await page.evaluate(() => MedInfo.open({ name: 'Plain 10 Tablet' }));
    assert.match(await body(), /^The national list has this medicine but nothing written about it\.$/);
    await page.evaluate(() => MedInfo.open({ name: 'Our Own Syrup' }));
    assert.match(await body(), /^Nothing is written about this one in the national list\.\n+The list is matched on the name\. A medicine typed the way your shop writes it — "Our Own Syrup" — often will not match/);

    await page.route('**/api/medicine-master/details**', (r) => r.abort('internetdisconnected'));
    await page.evaluate(() => MedInfo.open({ name: 'Dolo 650 Tablet', extra: { mkey: 'dolo 650 tablet x' } }));
    assert.match(await body(), /^Could not reach the server, so there is nothing to show here\./);
    await page.unroute('**/api/medicine-master/details**');
    await page.route('**/api/medicine-master/details**', (r) => r.fulfill({ json: { found: true, details: { uses: 'Back again' } } }));
    await page.evaluate(() => MedInfo.open({ name: 'Dolo 650 Tablet', extra: { mkey: 'dolo 650 tablet x' } }));
    assert.match(await body(), /^What it is used for\nBack again/);
    await page.unroute('**/api/medicine-master/details**');
  });
});

describe('picture shrinking', () => {
  it('fits within the most, never enlarges, and keeps a PNG\'s transparency', async () => {
    const r = await page.evaluate(async () => {
      const file = async (w, h, type, draw) => {
        const c = document.createElement('canvas');
        c.width = w; c.height = h;
        const cx = c.getContext('2d');
        draw(cx, w, h);
        const blob = await new Promise((ok) => c.toBlob(ok, type, 0.9));
        return new File([blob], 'p', { type });
      };
      const fill = (colour) => (cx, w, h) => { cx.fillStyle = colour; cx.fillRect(0, 0, w, h); };
      const size = async (f, o) => { const x = await Img.compress(f, o); return [x.width, x.height, x.mimeType]; };
      const clear = await Img.compress(await file(200, 100, 'image/png', (cx) => { cx.fillStyle = '#f00'; cx.fillRect(0, 0, 50, 50); }), { maxDim: 1024 });
      const back = await new Promise((ok) => { const i = new Image(); i.onload = () => ok(i); i.src = clear.dataUrl; });
      const c = document.createElement('canvas');
      c.width = back.width; c.height = back.height;
      c.getContext('2d').drawImage(back, 0, 0);
      return {
        sizes: [
          await size(await file(200, 100, 'image/jpeg', fill('#369')), { maxDim: 1024 }),
          await size(await file(4000, 3000, 'image/jpeg', fill('#369')), { maxDim: 640 }),
          await size(await file(10000, 3, 'image/jpeg', fill('#369')), { maxDim: 100 }),
        ],
        png: [clear.mimeType, back.width, back.height, c.getContext('2d').getImageData(150, 80, 1, 1).data[3],
          c.getContext('2d').getImageData(10, 10, 1, 1).data[3]],
        fit: [Img.fit(0, 50, 10), Img.bytesOf('data:x;base64,QUJD'), Img.bytesOf('data:x;base64,QQ=='), Img.bytesOf('nothing')],
        notPicture: await Img.compress(new File(['hello'], 'a.png', { type: 'image/png' })).then(() => 'taken', (e) => e.message),
      };
    });
    assert.deepEqual(r.sizes, [[200, 100, 'image/jpeg'], [640, 480, 'image/jpeg'], [100, 1, 'image/jpeg']]);
    assert.deepEqual(r.png, ['image/png', 200, 100, 0, 255], 'the clear part stays clear');
    assert.deepEqual(r.fit, [{ width: 0, height: 50 }, 3, 1, 0]);
    assert.equal(r.notPicture, 'That does not look like a picture');
  });
});
