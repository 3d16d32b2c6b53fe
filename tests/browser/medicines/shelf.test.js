// Kept copies in the browser's own IndexedDB: kept rows first, fresh rows once,
// stale rows with their time, and merge/drop by id.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startBrowser } = require('../../lib/browser');

test('kept copies in IndexedDB', async (t) => {
  const b = await startBrowser();
  t.after(() => b.close());
  const page = await b.open({ scripts: ['/js/core/api.js', '/js/medicines/shelf.js'] });

  await t.test('nothing kept: a fresh read keeps its rows; a failed one throws', async () => {
    const r = await page.evaluate(async () => {
      const first = await Shelf.read('medicines', async () => [{ _id: 'a', name: 'Dolo 650' }]);
      await new Promise((ok) => setTimeout(ok, 100)); // keep is not awaited by the read
      const kept = await Shelf.last('medicines');
      let thrown = null;
      try { await Shelf.read('vendors', async () => { throw Object.assign(new Error('x'), { offline: true }); }); }
      catch (e) { thrown = { offline: e.offline }; }
      return { first, kept, thrown };
    });
    assert.equal(r.first.stale, false);
    assert.deepEqual(r.first.rows, [{ _id: 'a', name: 'Dolo 650' }]);
    assert.deepEqual(r.kept.rows, [{ _id: 'a', name: 'Dolo 650' }]);
    assert.deepEqual(r.thrown, { offline: true });
  });

  await t.test('with onFresh: kept rows at once (warm), then the fresh rows once', async () => {
    const r = await page.evaluate(async () => {
      const fresh = [];
      let fetcherGot = null;
      const first = await Shelf.read('medicines', async (kept) => {
        fetcherGot = kept.rows.length;
        await new Promise((ok) => setTimeout(ok, 50));
        return [{ _id: 'a', name: 'Dolo 650' }, { _id: 'b', name: 'Crocin' }];
      }, (x) => fresh.push(x));
      await new Promise((ok) => setTimeout(ok, 300));
      return { first, fresh, fetcherGot };
    });
    assert.equal(r.first.warm, true);
    assert.equal(r.first.stale, true);
    assert.equal(r.first.rows.length, 1);
    assert.equal(r.fetcherGot, 1, 'the fetcher is handed the kept copy');
    assert.equal(r.fresh.length, 1);
    assert.equal(r.fresh[0].stale, false);
    assert.equal(r.fresh[0].rows.length, 2);
  });

  await t.test('a failed read falls back to the kept rows with their age', async () => {
    const r = await page.evaluate(async () => {
      const kept = await Shelf.last('medicines');
      const plain = await Shelf.read('medicines', async () => { throw new Error('No connection'); });
      const fresh = [];
      await Shelf.read('medicines', async () => { throw Object.assign(new Error('down'), { offline: true }); }, (x) => fresh.push(x));
      await new Promise((ok) => setTimeout(ok, 100));
      return { keptAt: kept.at, plain, fresh, when: Shelf.when(kept.at) };
    });
    assert.equal(r.plain.stale, true);
    assert.equal(r.plain.at, r.keptAt);
    assert.equal(r.plain.rows.length, 2);
    assert.equal(r.fresh.length, 1);
    assert.deepEqual([r.fresh[0].failed, r.fresh[0].offline, r.fresh[0].stale], [true, true, true]);
    assert.match(r.when, /\d{2}:\d{2}/);
  });

  await t.test('merge replaces in place keeping old fields; new rows go first; drop removes by id', async () => {
    const r = await page.evaluate(async () => {
      await Shelf.merge('medicines', { _id: 'b', qty: 4 });
      await Shelf.merge('medicines', { id: 7, name: 'New' });
      await Shelf.merge('medicines', { name: 'No id' });
      await Shelf.merge('medicines', { _id: 'z', name: 'Last' }, { head: false });
      await Shelf.drop('medicines', 'a');
      return (await Shelf.last('medicines')).rows;
    });
    assert.deepEqual(r, [{ id: 7, name: 'New' }, { _id: 'b', name: 'Crocin', qty: 4 }, { _id: 'z', name: 'Last' }]);
  });

  await t.test('a row merged and not waited for is in the copy a read falls back to at once', async () => {
    const names = await page.evaluate(async () => {
      Shelf.merge('medicines', { _id: 'held', name: 'Azee 500' });   // as an offline save leaves it
      const got = await Shelf.read('medicines', async () => { throw Object.assign(new Error('down'), { offline: true }); });
      return got.rows.map((m) => m.name);
    });
    assert.equal(names[0], 'Azee 500');
  });

  await t.test('a database held open across an upgrade gives up instead of hanging', async () => {
    const r = await page.evaluate(async () => {
      // Hold version 1 open and never close it, then ask for version 2 elsewhere: that open is blocked.
      const held = await new Promise((ok) => { const q = indexedDB.open('ph_shelf', 1); q.onsuccess = () => ok(q.result); });
      held.onversionchange = null;
      const upgrade = indexedDB.open('ph_shelf', 2);
      await new Promise((ok) => { upgrade.onblocked = ok; setTimeout(ok, 500); });
      const t0 = performance.now();
      const got = await Shelf.last('medicines');
      return { got, ms: performance.now() - t0 };
    });
    assert.equal(r.got, null);
  });
});
