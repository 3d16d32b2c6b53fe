// The one reader of expiry months and bill dates. An expiry is a month: whatever
// way it was typed or imported, it folds to "YYYY-MM" (which sorts) and shows as
// "MM/YY", the way the box prints it. Text that cannot be read with certainty
// answers '' — a blank is a question the form asks, a wrong month is an offence.
const Dates = (() => {
  const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
  const SERIAL_EPOCH = 25569;            // spreadsheet day of 1 January 1970
  const DAY_MS = 86400000;

  const pad2 = (n) => String(n).padStart(2, '0');

  const tidy = (v) => (v === null || v === undefined ? '' : String(v))
    .trim()
    .replace(/\s*([-/.])\s*/g, '$1')
    .replace(/\s+/g, ' ');

  // Two-digit years are this century: 27 is 2027, never 1927.
  const yearOf = (text) => {
    const y = Number(text);
    return y < 100 ? 2000 + y : y;
  };

  const monthByName = (word) => {
    const w = String(word).toLowerCase();
    if (w.length < 3 || w.length > 9) return 0;
    if (w.startsWith('sept')) return 9;
    return MONTHS.indexOf(w.slice(0, 3)) + 1;
  };

  const serialDate = (text) => {
    const ms = Math.round((Number(text) - SERIAL_EPOCH) * DAY_MS);
    const d = new Date(ms);
    return { y: d.getUTCFullYear(), m: d.getUTCMonth() + 1, d: d.getUTCDate() };
  };

  // A spreadsheet's day number as "YYYY-MM-DD"; a 1904 workbook counts from 1904.
  const fromSerial = (serial, in1904) => {
    const days = Number(serial) + (in1904 ? 1462 : 0);
    if (!Number.isFinite(days) || days <= 0 || days > 2958466) return null;
    const { y, m, d } = serialDate(days);
    return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
  };

  const keyOf = (y, m) => ((y >= 1990 && y <= 2099 && m >= 1 && m <= 12)
    ? y + '-' + pad2(m) : '');

  const SERIAL = /^\d{5}(?:\.\d+)?$/;
  const EX_ISO = /^(\d{4})[-/.](\d{1,2})(?:[-/.](\d{1,2}))?(?:[T ].*)?$/i;
  const EX_TWO = /^(\d{1,2})[-/. ](\d{2}|\d{4})$/;
  const EX_THREE = /^(\d{1,2})[-/. ](\d{1,2})[-/. ](\d{2}|\d{4})$/;
  const EX_NAME = /^(?:\d{1,2}[-/. ]*)?([a-z]+)[-/. ]*(\d{2}|\d{4})$/i;
  const EX_NAME_DAY = /^([a-z]+)[-/. ]*\d{1,2}(?: ?, ?| )(\d{2}|\d{4})$/i;
  const EX_STAMP = /^(0[1-9]|1[0-2])(\d{2}|\d{4})$/;

  const expiry = (value) => {
    const s = tidy(value);
    if (!s) return '';
    let m;
    if ((m = EX_ISO.exec(s))) return keyOf(Number(m[1]), Number(m[2]));
    if (SERIAL.test(s)) {
      const d = serialDate(s);
      return keyOf(d.y, d.m);
    }
    if ((m = EX_TWO.exec(s))) {
      const a = Number(m[1]), b = Number(m[2]);
      if (a >= 1 && a <= 12) return keyOf(yearOf(m[2]), a);
      if (a > 12 && b >= 1 && b <= 12) return keyOf(yearOf(m[1]), b);  // 27-06 is June 2027
    }
    if ((m = EX_THREE.exec(s))) {
      const a = Number(m[1]), b = Number(m[2]);
      const month = (b > 12 && a <= 12) ? a : b;   // day first unless the numbers settle it
      return keyOf(yearOf(m[3]), month);
    }
    for (const re of [EX_NAME, EX_NAME_DAY]) {
      if ((m = re.exec(s))) {
        const month = monthByName(m[1]);
        if (month) return keyOf(yearOf(m[2]), month);
      }
    }
    if ((m = EX_STAMP.exec(s))) return keyOf(yearOf(m[2]), Number(m[1]));
    return '';
  };

  const partsOf = (key) => ({ y: Number(key.slice(0, 4)), m: Number(key.slice(5, 7)) });

  const expiryShow = (value) => {
    const text = value === null || value === undefined ? '' : String(value).trim();
    if (!text) return '';
    const key = expiry(text);
    return key ? key.slice(5, 7) + '/' + key.slice(2, 4) : text;  // an old record prints as typed
  };

  const expiryEnd = (value) => {
    const key = expiry(value);
    if (!key) return null;
    const { y, m } = partsOf(key);
    return new Date(y, m, 0, 23, 59, 59);   // day 0 of next month: the last day, local time
  };

  const momentOf = (now) => {
    if (now === undefined || now === null) return new Date();
    const d = new Date(typeof now === 'object' && typeof now.getTime === 'function' ? now.getTime() : now);
    return Number.isNaN(d.getTime()) ? new Date() : d;
  };

  const monthsLeft = (value, now) => {
    const key = expiry(value);
    if (!key) return null;
    const { y, m } = partsOf(key);
    const at = momentOf(now);
    return (y - at.getFullYear()) * 12 + (m - (at.getMonth() + 1));
  };

  const DAY_ISO = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[T ].*)?$/i;
  const DAY_NAME = /^(\d{1,2})[-/.\s]*([a-z]+)[-/.,\s]*(\d{2}|\d{4})$/i;
  const DAY_NAME_FIRST = /^([a-z]+)[-/.\s]*(\d{1,2})(?:\s*,\s*|\s+)(\d{2}|\d{4})$/i;
  const DAY_NUMS = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{2}|\d{4})$/;

  const dayOf = (y, m, d) => {
    if (!(y >= 1900 && y <= 2199 && m >= 1 && m <= 12 && d >= 1 && d <= 31)) return '';
    const probe = new Date(Date.UTC(y, m - 1, d));     // 31 April rolls into May: not a day
    if (probe.getUTCMonth() !== m - 1 || probe.getUTCDate() !== d) return '';
    return y + '-' + pad2(m) + '-' + pad2(d);
  };

  const day = (value) => {
    const s = tidy(value);
    if (!s) return '';
    let m;
    if (SERIAL.test(s)) {
      const d = serialDate(s);
      return dayOf(d.y, d.m, d.d);
    }
    // A timestamp's date is taken as written, never moved to another zone.
    if ((m = DAY_ISO.exec(s))) return dayOf(Number(m[1]), Number(m[2]), Number(m[3]));
    if ((m = DAY_NAME.exec(s)) && monthByName(m[2])) {
      return dayOf(yearOf(m[3]), monthByName(m[2]), Number(m[1]));
    }
    if ((m = DAY_NAME_FIRST.exec(s)) && monthByName(m[1])) {
      return dayOf(yearOf(m[3]), monthByName(m[1]), Number(m[2]));
    }
    if ((m = DAY_NUMS.exec(s))) {
      const a = Number(m[1]), b = Number(m[2]), y = yearOf(m[3]);
      if (b > 12 && a <= 12) return dayOf(y, a, b);   // 04/13/2026: the month came first
      return dayOf(y, b, a);                          // day first
    }
    return '';
  };

  const typeExpiry = (now, before = '') => {
    const s = now === null || now === undefined ? '' : String(now);
    const w = before === null || before === undefined ? '' : String(before);
    if (s.length < w.length && w.startsWith(s)) return s;   // deleting: never put the slash back
    if (s === w + '/' && w.endsWith('/')) return w;          // the slash typed over the one put in
    if (!/^\d+$/.test(s)) return s;
    if (s.length === 1) return s;
    if (s.length === 2) return s + '/';
    if (s.length <= 4) return s.slice(0, 2) + '/' + s.slice(2);
    return s.slice(0, 2) + '/' + s.slice(2, 6);
  };

  const autoSlash = (input) => {
    if (!input || !input.dataset || input.dataset.autoSlash) return;
    input.dataset.autoSlash = '1';
    let last = String(input.value ?? '');
    input.addEventListener('input', () => {
      const next = typeExpiry(input.value, last);
      if (next !== input.value) input.value = next;
      last = String(input.value ?? '');
    });
  };

  // This computer's calendar day, never the UTC clock's: a shop at +5:30 is on
  // the 10th from midnight, while UTC still says the 9th.
  const ymd = (d) => d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  const today = (now) => ymd(momentOf(now));

  // The local day a stored moment falls on ('' when unreadable); a bare day is itself.
  const localDay = (value) => {
    if (value === null || value === undefined || value === '') return '';
    const s = String(value).trim();
    if (/^\d{4}-\d{2}-\d{2}$/.test(s)) return day(s);
    const d = new Date(typeof value === 'number' ? value : s);
    return Number.isNaN(d.getTime()) ? '' : ymd(d);
  };

  // The local day n calendar days before today ("YYYY-MM-DD"), counted on the calendar, never in hours.
  const daysBack = (n, now) => {
    const d = momentOf(now);
    return ymd(new Date(d.getFullYear(), d.getMonth(), d.getDate() - (Number(n) || 0)));
  };

  // The instant the local day begins, as an ISO timestamp in UTC.
  const dayStartIso = (value) => {
    const key = day(value);
    if (!key) return '';
    return new Date(Number(key.slice(0, 4)), Number(key.slice(5, 7)) - 1, Number(key.slice(8, 10))).toISOString();
  };

  // Local noon of a day, which keeps it that day in every zone ('' when it is no day).
  const noonIso = (value) => {
    const key = day(value);
    return key ? new Date(Number(key.slice(0, 4)), Number(key.slice(5, 7)) - 1, Number(key.slice(8, 10)), 12).toISOString() : '';
  };
  // When money on a bill's log came: its stamp, unless the day it names is another
  // (a collection keyed days after it came in): then that day's noon.
  const paidAt = (stamp, named) => {
    const key = localDay(named);
    return key && localDay(stamp) !== key ? noonIso(key) : stamp;
  };

  // ---- A filed moment on paper, in the shop's local time.
  const at = (value) => {
    if (value === null || value === undefined || value === '') return null;
    const d = new Date(value);
    return Number.isNaN(d.getTime()) ? null : d;
  };
  // "DD-MM-YYYY", and with the time "DD-MM-YYYY  HH:MM" (24-hour).
  const paperDate = (value, withTime) => {
    const d = at(value);
    if (!d) return '';
    const date = pad2(d.getDate()) + '-' + pad2(d.getMonth() + 1) + '-' + d.getFullYear();
    return withTime ? date + '  ' + pad2(d.getHours()) + ':' + pad2(d.getMinutes()) : date;
  };
  // "HH:MM" (24-hour), the time alone, as paper writes it beside the date.
  const clock = (value) => {
    const d = at(value);
    return d ? pad2(d.getHours()) + ':' + pad2(d.getMinutes()) : '';
  };
  // A date picked for a document is filed at local noon exactly.
  const isNoonStamp = (value) => {
    const d = at(value);
    return !!d && d.getHours() === 12 && d.getMinutes() === 0 && d.getSeconds() === 0 && d.getMilliseconds() === 0;
  };
  const shortDay = (value) => {
    const d = at(value);
    return d ? d.toLocaleDateString('en-IN', { day: 'numeric', month: 'short', year: 'numeric' }) : '';
  };

  // The local day's midnight in milliseconds (NaN when unreadable), for counting whole days.
  const midnight = (value) => { const iso = dayStartIso(localDay(value)); return iso ? Date.parse(iso) : NaN; };
  // "5 Jan": the day and the short month, in Indian English.
  const dayMonth = (value) => {
    const d = at(value);
    return d ? d.toLocaleDateString('en-IN', { day: 'numeric', month: 'short' }) : '';
  };

  // "5 Jan, 09:05 pm": the day, the short month and the time, in Indian English.
  const dayMonthTime = (value) => {
    const d = at(value);
    return d ? d.toLocaleString('en-IN', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }) : '';
  };

  // "05/01 14:07": day/month and the time, for a list of the day's payments.
  const dayTime = (value) => {
    const d = at(value);
    return d ? pad2(d.getDate()) + '/' + pad2(d.getMonth() + 1) + ' ' + pad2(d.getHours()) + ':' + pad2(d.getMinutes()) : '';
  };
  // "05 Jan 2027, 02:07 pm": a moment as Indian English writes it.
  const dayStamp = (value) => {
    const d = at(value);
    return d ? d.toLocaleString('en-IN', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' }) : '';
  };

  // ---- Day boxes. A date input shows the day in the browser's own order
  // (month first in an English browser), so a box for a day is a text box
  // marked `data-day-box` that shows and takes "DD/MM/YYYY" in every engine.
  // Its `value` reads and writes the bill day "YYYY-MM-DD" ('' while what is
  // typed is no day), as a date input's did, so the code around it is unchanged.
  const dayShow = (value) => {
    const k = day(value);
    return k ? k.slice(8, 10) + '/' + k.slice(5, 7) + '/' + k.slice(0, 4) : '';
  };
  const DAY_BOX = Object.freeze({ type: 'text', 'data-day-box': '', inputmode: 'numeric', autocomplete: 'off', placeholder: 'DD/MM/YYYY' });
  // The box's attributes for a page's markup, showing `value` (any day `day` reads).
  const dayBox = (value) => Object.entries(DAY_BOX).map(([k, v]) => (v ? `${k}="${v}"` : k)).join(' ')
    + ` value="${dayShow(value)}"`;
  // A day as a chemist types it in a box: every way `day` reads, and the digits
  // alone, day first (05122026, 051226). '' when it is no day.
  const DAY_DIGITS = /^(\d{2})(\d{2})(\d{2}|\d{4})$/;
  const typedDay = (value) => {
    const s = tidy(value);
    const m = DAY_DIGITS.exec(s);
    return m ? dayOf(yearOf(m[3]), Number(m[2]), Number(m[1])) : day(s);
  };
  const DAY_REFUSED = 'This is not a day. Type it as DD/MM/YYYY, for example 05/12/2026.';
  // Digits typed straight on get their slashes: 05 → 05/, 0512 → 05/12/, 05122026 → 05/12/2026.
  // A separator typed where the box already put its slash is taken as that slash.
  const typeDay = (now, before = '') => {
    const s = now === null || now === undefined ? '' : String(now);
    const w = before === null || before === undefined ? '' : String(before);
    if (s.length < w.length && w.startsWith(s)) return s;
    if (w.endsWith('/') && s.length === w.length + 1 && s.startsWith(w) && /[-/. ]$/.test(s)) return w;
    // Only digits and the slashes this box puts in (after the day and after the month) are laid out again.
    if (!/^[\d/]+$/.test(s) || [...s].some((c, i) => c === '/' && i !== 2 && i !== 5)) return s;
    const digits = s.replace(/\//g, '');
    if (digits.length < 2) return s;
    if (digits.length < 4) return digits.slice(0, 2) + '/' + digits.slice(2);
    return digits.slice(0, 2) + '/' + digits.slice(2, 4) + '/' + digits.slice(4, 8);
  };
  // Two day boxes for the ends of a period, read as one (wired below, in a page).
  let range = () => {};
  if (typeof HTMLInputElement === 'function' && typeof document !== 'undefined') {
    const own = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
    const isDayBox = (el) => el instanceof HTMLInputElement && el.hasAttribute('data-day-box');
    // Text in a box that is there but reads as no day: nothing may run on it.
    const unread = (box) => { const t = own.get.call(box).trim(); return t !== '' && !typedDay(t); };
    Object.defineProperty(HTMLInputElement.prototype, 'value', {
      configurable: true,
      enumerable: own.enumerable,
      get() { return isDayBox(this) ? typedDay(own.get.call(this)) : own.get.call(this); },
      set(v) {
        if (!isDayBox(this)) { own.set.call(this, v); return; }
        const text = v === null || v === undefined ? '' : String(v);
        own.set.call(this, dayShow(text) || text);
        if (!unread(this)) clear(this);
      },
    });
    const seen = new WeakMap();
    const refused = new Set();
    // Boxes typed in since their screen last heard of them (on `change`).
    const typed = new WeakSet();
    const sayOf = (box) => (box.nextElementSibling && box.nextElementSibling.hasAttribute('data-day-refused') ? box.nextElementSibling : null);
    function clear(box) {
      if (!refused.delete(box)) return;
      box.classList.remove('day-refused');
      box.removeAttribute('aria-invalid');
      if (box.setCustomValidity) box.setCustomValidity('');
      const say = sayOf(box);
      if (say) say.remove();
    }
    // Red, with the sentence beside it, and the caret kept in it.
    const refuse = (box) => {
      refused.add(box);
      box.classList.add('day-refused');
      box.setAttribute('aria-invalid', 'true');
      if (box.setCustomValidity) box.setCustomValidity(DAY_REFUSED);
      if (!sayOf(box)) {
        const say = document.createElement('span');
        say.className = 'day-refused-say';
        say.setAttribute('data-day-refused', '');
        say.setAttribute('role', 'alert');
        say.textContent = DAY_REFUSED;
        box.insertAdjacentElement('afterend', say);
      }
      // Left by a click, the box takes the caret back once that click's own focus has landed.
      if (document.activeElement !== box) box.focus();
      setTimeout(() => { if (refused.has(box) && box.isConnected && document.activeElement !== box) box.focus(); });
    };
    // A box still refused: on the page, shown, its text still no day.
    const standing = () => {
      for (const box of refused) {
        if (!box.isConnected || !unread(box)) clear(box);
      }
      return [...refused].filter((box) => box.getClientRects().length > 0);
    };
    // As a date input did, a whole day typed is a change at once: a screen may
    // redraw the box on Enter before it is left.
    document.addEventListener('input', (e) => {
      const box = e.target;
      if (!isDayBox(box)) return;
      const now = own.get.call(box);
      let next = typeDay(now, seen.get(box));
      const whole = /^\d{1,2}[-/.]\d{1,2}[-/.]\d{4}$/.test(next) ? dayShow(next) : '';
      if (whole) next = whole;
      if (next !== now) own.set.call(box, next);
      seen.set(box, next);
      typed.add(box);
      if (!unread(box)) clear(box);
      if (whole) box.dispatchEvent(new Event('change', { bubbles: true }));
    }, true);
    // Left or committed: a day typed any way is shown the one way; text that is
    // no day is refused before any screen hears of it, so nothing is filed,
    // saved or reported on a day that was not read (and never on today instead).
    document.addEventListener('change', (e) => {
      const box = e.target;
      if (!isDayBox(box)) return;
      if (unread(box)) { e.stopImmediatePropagation(); refuse(box); return; }
      typed.delete(box);
      clear(box);
      const shown = dayShow(typedDay(own.get.call(box)));
      if (shown) own.set.call(box, shown);
    }, true);
    // While a box is refused, the keys and buttons that would save, file or
    // report on its screen do nothing; Escape, cancel and close still work.
    const STAYS_OPEN = '[data-cancel],[data-close],[data-x],[data-close-tab]';
    const scopeOf = (el) => el.closest('.modal, dialog, [role="dialog"], section.view, form') || document.body;
    const stop = (e, box) => { e.preventDefault(); e.stopImmediatePropagation(); refuse(box); };
    const saving = (e) => {
      const editing = e.ctrlKey && !e.altKey && /^[acvxyz]$/i.test(e.key);
      return e.key === 'Enter' || /^F\d+$/.test(e.key) || ((e.ctrlKey || e.altKey || e.metaKey) && e.key.length === 1 && !editing);
    };
    // The browser tells a screen of a typed day only when the box is left (or
    // at once for a four-digit year), and a save key does not leave it: so
    // 051226 then F9 would be filed on the day the box held before. A key that
    // saves, files or reports first tells the screen what the box shows; on the
    // window, so before any screen's own key handler.
    window.addEventListener('keydown', (e) => {
      const box = e.target;
      if (isDayBox(box) && typed.has(box) && saving(e)) box.dispatchEvent(new Event('change', { bubbles: true }));
    }, true);
    document.addEventListener('keydown', (e) => {
      const t = e.target;
      if (!saving(e)) return;
      if (isDayBox(t) && unread(t)) { stop(e, t); return; }
      if (!refused.size) return;
      const box = standing()[0];
      if (box) stop(e, box);
    }, true);
    document.addEventListener('click', (e) => {
      if (!refused.size) return;
      const t = e.target instanceof Element ? e.target : null;
      const control = t && t.closest('button, a, [role="button"], input[type="submit"], input[type="button"]');
      if (!control || control.closest(STAYS_OPEN)) return;
      const box = standing().find((b) => scopeOf(b).contains(control));
      if (box) stop(e, box);
    }, true);

    // The ends of a period: a day typed in either is acted on once the caret
    // has left the pair (Tab past To, a click elsewhere) or Enter is pressed in
    // it, so From, Tab, To keeps both days; `run({ from, to })` then has both.
    range = (fromBox, toBox, run) => {
      const pair = [fromBox, toBox].filter(Boolean);
      let waiting = false;
      const ends = () => ({ from: fromBox ? fromBox.value : '', to: toBox ? toBox.value : '' });
      const go = () => { waiting = false; run(ends()); };
      const settle = () => {
        if (!waiting || pair.some((b) => !b.isConnected || unread(b)) || pair.includes(document.activeElement)) return;
        go();
      };
      for (const box of pair) {
        box.addEventListener('change', () => { waiting = true; setTimeout(settle); });
        box.addEventListener('focusout', () => { if (waiting) setTimeout(settle); });
        box.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || !waiting || pair.some(unread)) return;
          e.preventDefault();
          go();
        });
      }
    };
  }

  return {
    dayShow, dayBox, DAY_BOX, typeDay, typedDay, DAY_REFUSED, range,
    midnight, dayMonth, dayMonthTime, dayTime, dayStamp,
    expiry, expiryShow, expiryEnd, monthsLeft, day, typeExpiry, autoSlash, today, localDay, daysBack, dayStartIso, noonIso, paidAt,
    paperDate, clock, isNoonStamp, shortDay, fromSerial,
  };
})();
