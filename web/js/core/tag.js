// Marks for whoever serves the page to a browser: the page was opened, a shop
// signed up. They go out as the window event "ph-tag" and nowhere else, so
// nothing about the shop leaves the page unless the site that serves it
// listens. In the desktop window nothing is sent. Neither call ever fails.
const Tag = (() => {
  const inBrowser = () => typeof Native === 'undefined'
    && typeof location !== 'undefined' && (location.protocol === 'http:' || location.protocol === 'https:');

  function send(what) {
    if (!inBrowser()) return;
    try {
      window.dispatchEvent(new CustomEvent('ph-tag', { detail: { what } }));
    } catch (e) {
      console.error('tag:', e);
    }
  }

  return {
    start: () => send('start'),
    signup: () => send('signup'),
  };
})();
