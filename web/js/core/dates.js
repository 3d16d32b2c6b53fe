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
  // Digits typed straight on get their slashes: 05 → 05/, 0512 → 05/12/, 05122026 → 05/12/2026.
  const typeDay = (now, before = '') => {
    const s = now === null || now === undefined ? '' : String(now);
    const w = before === null || before === undefined ? '' : String(before);
    if (s.length < w.length && w.startsWith(s)) return s;
    if (s === w + '/' && w.endsWith('/')) return w;
    if (!/^\d+$/.test(s) || s.length < 2) return s;
    if (s.length <= 3) return s.slice(0, 2) + '/' + s.slice(2);
    return s.slice(0, 2) + '/' + s.slice(2, 4) + '/' + s.slice(4, 8);
  };
  if (typeof HTMLInputElement === 'function' && typeof document !== 'undefined') {
    const own = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
    const isDayBox = (el) => el instanceof HTMLInputElement && el.hasAttribute('data-day-box');
    Object.defineProperty(HTMLInputElement.prototype, 'value', {
      configurable: true,
      enumerable: own.enumerable,
      get() { return isDayBox(this) ? day(own.get.call(this)) : own.get.call(this); },
      set(v) {
        if (!isDayBox(this)) { own.set.call(this, v); return; }
        const text = v === null || v === undefined ? '' : String(v);
        own.set.call(this, dayShow(text) || text);
      },
    });
    const seen = new WeakMap();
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
      if (whole) box.dispatchEvent(new Event('change', { bubbles: true }));
    }, true);
    // Left or committed: a day typed any way Dates reads (5-12-26) is shown the one way.
    document.addEventListener('change', (e) => {
      const box = e.target;
      if (!isDayBox(box)) return;
      const shown = dayShow(own.get.call(box));
      if (shown) own.set.call(box, shown);
    }, true);
  }

  return {
    dayShow, dayBox, DAY_BOX, typeDay,
    midnight, dayMonth, dayMonthTime, dayTime, dayStamp,
    expiry, expiryShow, expiryEnd, monthsLeft, day, typeExpiry, autoSlash, today, localDay, daysBack, dayStartIso, noonIso, paidAt,
    paperDate, isNoonStamp, shortDay, fromSerial,
  };
})();
