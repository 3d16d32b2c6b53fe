// The page script's start: wiring once at load, the keys and the input watcher,
// the page-level names, then the counter from a kept sign-in or the sign-in panel.
(() => {
  'use strict';
  const _in = Launch._app;
  const {
    ITEM_BOXES, SignIn, byId, editBill, editMedicine, editPurchase, forgetBills, goBack, jumpKey,
    nameTheShop, offerLater, offerUpdate, onSessionLost, openCounter, openFrom, part, permOf,
    refreshShelf, render, screenLabel, screenList, settingsShopName, shellShown, show, signOut,
    textOf, tryCall,
  } = _in;

  // ---- Wiring, once at load

  // A row opens its medicine on a click that lands on none of its own controls, and on Enter.
  function opensRows(bodyId, drawn) {
    const body = byId(bodyId);
    if (!body) return;
    const rowOf = (e) => {
      const tr = e.target && e.target.closest ? e.target.closest('tr[data-i]') : null;
      return tr && body.contains(tr) ? tr : null;
    };
    body.addEventListener('click', (e) => {
      const tr = rowOf(e);
      if (!tr) return;
      const m = drawn()[Number(tr.dataset.i)];
      if (!m) return;
      if (e.target.closest('[data-edit]')) { editMedicine(m); return; }
      if (e.target.closest('button, input, select, textarea, a, label, ul, ol, [role="listbox"]')) return;
      editMedicine(m);
    });
    body.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.defaultPrevented || e.target.tagName !== 'TR') return;
      const m = drawn()[Number(e.target.dataset.i)];
      if (!m) return;
      e.preventDefault();
      editMedicine(m);
    });
  }

  function wireMedicineList() {
    const box = byId('medSearch');
    if (box) box.addEventListener('input', () => render());
    const add = byId('medNew');
    if (add) add.addEventListener('click', () => editMedicine());
    const again = byId('medRefresh');
    if (again) again.addEventListener('click', () => { refreshShelf().catch((e) => console.error(e)); });
    opensRows('medRows', () => _in.medDrawn);
    opensRows('expRows', () => _in.expDrawn);
    opensRows('lowRows', () => _in.lowDrawn);
    const band = byId('medOffer');
    if (band) {
      band.addEventListener('click', (e) => {
        const b = e.target.closest ? e.target.closest('[data-offer]') : null;
        if (!b) return;
        if (b.dataset.offer === 'later') offerLater();
        else if (b.dataset.offer === 'update') offerUpdate();
        else if (b.dataset.offer === 'hide') { band.hidden = true; band.replaceChildren(); }
      });
    }
  }

  // ---- Keys and the input watcher ------------------------------------------

  function onEscape(e) {
    if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
    if (!shellShown()) return;
    const TP = part.TP();
    try { if (TP && typeof TP.mounted === 'function' && TP.mounted()) return; } catch { /* not mounted */ }
    if (document.querySelector('.modal-back, .wallmodal, .tb-back:not(.up-back)')) return;
    const el = document.activeElement;
    const typing = el && (['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName) || el.getAttribute('contenteditable') === 'true');
    if (typing) {
      const emptyItemBox = ITEM_BOXES.includes(el.id) && !textOf(el.value).trim();
      if (!emptyItemBox) { e.preventDefault(); el.blur(); return; }
    }
    e.preventDefault();
    goBack();
  }

  // Ctrl+K: the medicine list with the caret in its search, its text selected.
  function searchTheShelf() {
    show('medicines');
    const box = byId('medSearch');
    if (!box || _in.view !== 'medicines') return;
    box.focus();
    box.select();
  }

  // The web view's remembered values would sit over the program's own
  // suggestion lists and take the arrows and Enter.
  function quietInput(el) {
    if (!el.hasAttribute('autocomplete')) el.setAttribute('autocomplete', 'off');
    if (!el.hasAttribute('spellcheck')) el.setAttribute('spellcheck', 'false');
  }
  function watchInputs() {
    new MutationObserver((changes) => {
      for (const c of changes) {
        for (const n of c.addedNodes) {
          if (n.nodeType !== 1) continue;
          if (n.tagName === 'INPUT') quietInput(n);
          n.querySelectorAll && n.querySelectorAll('input').forEach(quietInput);
        }
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  }

  // ---- Start ---------------------------------------------------------------
  // Page-level names other scripts reach through the global object.
  Object.assign(globalThis, {
    show, openFrom, goBack, jumpKey, permOf, screenList, screenLabel,
    editBill, editMedicine, editPurchase, openCounter, signOut, nameTheShop, onSessionLost,
  });


  (() => {
    tryCall('Tag', 'start');
    SignIn.wire();
    byId('signOut').addEventListener('click', () => { signOut(); });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && shellShown()) tryCall('Companies', 'recheck');
    });
    byId('goHome').addEventListener('click', () => show('home'));
    tryCall('Nav', 'mount', byId('nav'), (route, opts) => openFrom(route, opts));

    const Reports = part.Reports();
    if (Reports && typeof Reports.onOpen === 'function') {
      Reports.onOpen({
        bill: (b) => tryCall('Sale', 'open', b),
        edit: editBill, medicine: editMedicine, editBuy: editPurchase,
        // A customer of the statement: their own page in the directory.
        party: (p) => { show('dir-cust'); tryCall('Directory', 'sheet', p); },
      });
    }
    tryCall('Sale', 'wire', {
      edit: editBill,
      changed: () => {
        forgetBills(); tryCall('Parties', 'forget'); tryCall('Doctors', 'forget');
        if (typeof render === 'function') { try { render(); } catch (e) { console.error(e); } }
        show('r-sale');
      },
    });
    const S = part.Settings();
    if (S && typeof S.onChange === 'function') {
      S.onChange((key) => {
        if ((key === 'expiryMonths' || key === 'showCost' || key === '*') && typeof render === 'function') {
          try { render(); } catch (e) { console.error(e); }
        }
        if (key === 'shopName' || key === 'shopLogo' || key === '*') {
          nameTheShop(settingsShopName());
          if (_in.view === 'home' && shellShown()) show('home');
        }
      });
    }
    if (typeof wireMedicineList === 'function') wireMedicineList();

    document.addEventListener('keydown', onEscape);
    tryCall('Keys', 'start', {
      show: openFrom,
      up: () => {
        if (!shellShown()) return false;
        const TP = part.TP();
        try { return !(TP && typeof TP.mounted === 'function' && TP.mounted()); } catch { return true; }
      },
      viewNow: () => _in.view,
      screens: screenList,
      labelOf: screenLabel,
      shelf: searchTheShelf,
      rail: () => tryCall('Nav', 'keys'),
    });
    watchInputs();
    document.querySelectorAll('input').forEach(quietInput);

    // The window's own bar before anything that can fail: it can always be moved and closed.
    tryCall('Chrome', 'draw');
    tryCall('Updates', 'watch');

    const user = API.tokens.access() ? API.user.get() : null;
    if (user) {
      openCounter(user, { restored: true }).catch((e) => console.error(e));
    } else {
      byId('phone').focus();
    }
    tryCall('Launch', 'ready');
  })();

})();
