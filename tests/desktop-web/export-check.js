// The export page: the program's own Export in the desktop web view, handing
// files to the host's save box one after another as the test answers it.
(async () => {
  const s = window.SCENARIO || {};
  const settle = (promise) => promise.then((value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: error instanceof Error ? error.message : String(error) }));
  await Native.invoke('app_ready');

  // Raw inflate through this web view's own decompression stream.
  const book = Uint8Array.from(atob(s.bookBase64), (c) => c.charCodeAt(0));
  report('read', await settle(Export.readXlsx(book)));

  const data = {
    columns: [{ label: 'Medicine' }, { label: 'Total stock', num: true }],
    rows: [['Dolo 650', '30'], ['Crocin <500> & "co"', '₹1,250.50']],
  };
  const type = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  for (const round of ['saved', 'fallback']) {
    report(round, await settle(Export.download(Export.xlsx(data, 'Medicines'), 'medicines-list.xlsx', type)));
  }
  report('reveal-gone', await settle(Native.invoke('reveal_saved', { path: s.gonePath })));
})();
