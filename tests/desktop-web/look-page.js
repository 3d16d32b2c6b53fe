// The keyboard look's frame in the desktop web view: reports every key that
// reaches the page under its key name, with whether the look held it back,
// and what the amount box shows once the caret leaves it.
(() => {
  const boots = Number(sessionStorage.getItem('look-boots') || 0) + 1;
  sessionStorage.setItem('look-boots', String(boots));
  report('boot', boots);
  document.documentElement.setAttribute('data-theme', 'tally');
  TP.mount();
  TP.App.push({
    title: 'Keys',
    mount: (h) => h.append(TP.F.row('Amount', TP.F.amount(0, { id: 'amt' })), TP.F.row('Name', TP.F.text('', { id: 'name' }))),
    onQuit: () => report('quit', true),
  });
  const amount = document.getElementById('amt');
  amount.addEventListener('blur', () => setTimeout(() => report('amount', amount.value), 0));
  const seen = [];
  addEventListener('keydown', (e) => {
    if (/^(Control|Shift|Alt|Meta)$/.test(e.key)) return;
    seen.push([TP.keyOf(e), e.defaultPrevented]);
    report('keys', seen);
  });
  if (window.Native) Native.invoke('app_ready');
})();
