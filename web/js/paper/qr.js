// QR squares made on this computer, never fetched: a bill must be payable when
// the line is down, and the shop's payment address stays off other servers.
// Byte mode, versions 1 to 10, levels L and M only.
const QR = (() => {
  // GF(256) over x^8 + x^4 + x^3 + x^2 + 1; EXP doubled so a product needs no modulo.
  const EXP = new Array(512);
  const LOG = new Array(256).fill(0);
  {
    let x = 1;
    for (let i = 0; i < 255; i++) {
      EXP[i] = x;
      LOG[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11d;
    }
    for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255];
  }
  const mul = (a, b) => (a === 0 || b === 0 ? 0 : EXP[LOG[a] + LOG[b]]);

  // Per version: total codewords; per level: check codewords per block and the
  // two groups [blocks, data codewords each].
  const EC = {
    1: { total: 26, L: { ec: 7, groups: [[1, 19]] }, M: { ec: 10, groups: [[1, 16]] } },
    2: { total: 44, L: { ec: 10, groups: [[1, 34]] }, M: { ec: 16, groups: [[1, 28]] } },
    3: { total: 70, L: { ec: 15, groups: [[1, 55]] }, M: { ec: 26, groups: [[1, 44]] } },
    4: { total: 100, L: { ec: 20, groups: [[1, 80]] }, M: { ec: 18, groups: [[2, 32]] } },
    5: { total: 134, L: { ec: 26, groups: [[1, 108]] }, M: { ec: 24, groups: [[2, 43]] } },
    6: { total: 172, L: { ec: 18, groups: [[2, 68]] }, M: { ec: 16, groups: [[4, 27]] } },
    7: { total: 196, L: { ec: 20, groups: [[2, 78]] }, M: { ec: 18, groups: [[4, 31]] } },
    8: { total: 242, L: { ec: 24, groups: [[2, 97]] }, M: { ec: 22, groups: [[2, 38], [2, 39]] } },
    9: { total: 292, L: { ec: 30, groups: [[2, 116]] }, M: { ec: 22, groups: [[3, 36], [2, 37]] } },
    10: { total: 346, L: { ec: 18, groups: [[2, 68], [2, 69]] }, M: { ec: 26, groups: [[4, 43], [1, 44]] } },
  };
  const EC_BITS = { L: 1, M: 0 };
  const ALIGN = {
    1: [], 2: [6, 18], 3: [6, 22], 4: [6, 26], 5: [6, 30], 6: [6, 34],
    7: [6, 22, 38], 8: [6, 24, 42], 9: [6, 26, 46], 10: [6, 28, 50],
  };
  const MAX_VERSION = 10;

  const levelOf = (level) => (level === 'L' ? 'L' : 'M');
  const size = (version) => 4 * version + 17;
  const dataCodewords = (version, level) =>
    EC[version][level].groups.reduce((sum, [n, k]) => sum + n * k, 0);
  const countBits = (version) => (version <= 9 ? 8 : 16);

  const pickVersion = (byteCount, level = 'M') => {
    const lv = levelOf(level);
    for (let v = 1; v <= MAX_VERSION; v++) {
      if (4 + countBits(v) + 8 * byteCount <= dataCodewords(v, lv) * 8) return v;
    }
    return null;
  };

  const generators = new Map();
  const generator = (n) => {
    if (generators.has(n)) return generators.get(n);
    let g = [1];
    for (let i = 0; i < n; i++) {
      const next = new Array(g.length + 1).fill(0);
      for (let j = 0; j < g.length; j++) {
        next[j] ^= g[j];
        next[j + 1] ^= mul(g[j], EXP[i]);
      }
      g = next;
    }
    generators.set(n, g);
    return g;
  };

  // The remainder of data · x^n divided by the generator: the n check codewords.
  const rsEncode = (data, n) => {
    const g = generator(n);
    const rem = new Array(n).fill(0);
    for (const byte of data) {
      const factor = byte ^ rem[0];
      rem.shift();
      rem.push(0);
      for (let i = 0; i < n; i++) rem[i] ^= mul(g[i + 1], factor);
    }
    return rem;
  };

  // Mode, count, bytes, terminator, byte alignment, pad bytes: the data codewords.
  const encodeData = (bytes, version, level = 'M') => {
    const lv = levelOf(level);
    const capacity = dataCodewords(version, lv) * 8;
    const bits = [];
    const put = (value, width) => { for (let i = width - 1; i >= 0; i--) bits.push((value >>> i) & 1); };
    put(0b0100, 4);
    put(bytes.length, countBits(version));
    for (const b of bytes) put(b, 8);
    put(0, Math.min(4, capacity - bits.length));
    while (bits.length % 8) bits.push(0);
    const out = [];
    for (let i = 0; i < bits.length; i += 8) {
      let b = 0;
      for (let j = 0; j < 8; j++) b = (b << 1) | bits[i + j];
      out.push(b);
    }
    for (let pad = 0xec; out.length < capacity / 8; pad ^= 0xec ^ 0x11) out.push(pad);
    return out;
  };

  // Blocks in group order, each with its check codewords; then the first of every
  // block, the second of every block that has one, and so on.
  const interleave = (data, version, level = 'M') => {
    const { ec, groups } = EC[version][levelOf(level)];
    const blocks = [];
    let at = 0;
    for (const [count, k] of groups) {
      for (let i = 0; i < count; i++) {
        const part = data.slice(at, at + k);
        at += k;
        blocks.push({ data: part, check: rsEncode(part, ec) });
      }
    }
    const out = [];
    const longest = Math.max(...blocks.map((b) => b.data.length));
    for (let i = 0; i < longest; i++) for (const b of blocks) if (i < b.data.length) out.push(b.data[i]);
    for (let i = 0; i < ec; i++) for (const b of blocks) out.push(b.check[i]);
    return out;
  };

  const MASKS = [
    (r, c) => (r + c) % 2 === 0,
    (r) => r % 2 === 0,
    (r, c) => c % 3 === 0,
    (r, c) => (r + c) % 3 === 0,
    (r, c) => (Math.floor(r / 2) + Math.floor(c / 3)) % 2 === 0,
    (r, c) => ((r * c) % 2) + ((r * c) % 3) === 0,
    (r, c) => (((r * c) % 2) + ((r * c) % 3)) % 2 === 0,
    (r, c) => (((r + c) % 2) + ((r * c) % 3)) % 2 === 0,
  ];

  const formatBits = (level, mask) => {
    const data = (EC_BITS[level] << 3) | mask;
    let rem = data;
    for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
  };
  const versionBits = (version) => {
    let rem = version;
    for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
    return (version << 12) | rem;
  };

  // A symbol with every function pattern drawn and the data area empty:
  // `dark` holds the modules, `reserved` marks what data and masks leave alone.
  const blank = (version) => {
    const n = size(version);
    const dark = Array.from({ length: n }, () => new Array(n).fill(0));
    const reserved = Array.from({ length: n }, () => new Array(n).fill(false));
    const set = (r, c, on) => { dark[r][c] = on ? 1 : 0; reserved[r][c] = true; };

    for (const [r0, c0] of [[0, 0], [0, n - 7], [n - 7, 0]]) {
      for (let dr = -1; dr <= 7; dr++) {
        for (let dc = -1; dc <= 7; dc++) {
          const r = r0 + dr, c = c0 + dc;
          if (r < 0 || c < 0 || r >= n || c >= n) continue;
          const ring = Math.max(Math.abs(dr - 3), Math.abs(dc - 3));
          set(r, c, ring !== 2 && ring !== 4);
        }
      }
    }
    for (let i = 8; i < n - 8; i++) {
      set(6, i, i % 2 === 0);
      set(i, 6, i % 2 === 0);
    }
    const centres = ALIGN[version];
    for (const r of centres) {
      for (const c of centres) {
        if ((r <= 8 && c <= 8) || (r <= 8 && c >= n - 9) || (r >= n - 9 && c <= 8)) continue;
        for (let dr = -2; dr <= 2; dr++) {
          for (let dc = -2; dc <= 2; dc++) set(r + dr, c + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
        }
      }
    }
    // Format areas (filled later) and the always-dark module.
    for (let i = 0; i <= 8; i++) {
      if (!reserved[8][i]) set(8, i, false);
      if (!reserved[i][8]) set(i, 8, false);
    }
    for (let i = 0; i < 8; i++) {
      set(8, n - 1 - i, false);
      set(n - 1 - i, 8, false);
    }
    set(n - 8, 8, true);
    if (version >= 7) {
      const bits = versionBits(version);
      for (let i = 0; i < 18; i++) {
        const on = (bits >>> i) & 1;
        set(Math.floor(i / 3), n - 11 + (i % 3), on);
        set(n - 11 + (i % 3), Math.floor(i / 3), on);
      }
    }
    return { n, dark, reserved };
  };

  const placeCodewords = (sym, codewords) => {
    const { n, dark, reserved } = sym;
    let bit = 0;
    const total = codewords.length * 8;
    let upward = true;
    for (let right = n - 1; right >= 1; right -= 2) {
      if (right === 6) right = 5; // the vertical timing line is skipped whole
      for (let step = 0; step < n; step++) {
        const r = upward ? n - 1 - step : step;
        for (const c of [right, right - 1]) {
          if (reserved[r][c]) continue;
          if (bit < total) dark[r][c] = (codewords[bit >>> 3] >>> (7 - (bit & 7))) & 1;
          bit++;
        }
      }
      upward = !upward;
    }
  };

  const writeFormat = (sym, level, mask) => {
    const { n, dark } = sym;
    const bits = formatBits(level, mask);
    const bitAt = (i) => (bits >>> i) & 1;
    for (let i = 14; i >= 9; i--) dark[8][14 - i] = bitAt(i);
    dark[8][7] = bitAt(8);
    dark[8][8] = bitAt(7);
    dark[7][8] = bitAt(6);
    for (let i = 5; i >= 0; i--) dark[i][8] = bitAt(i);
    for (let i = 14; i >= 8; i--) dark[n - 1 - (14 - i)][8] = bitAt(i);
    for (let i = 7; i >= 0; i--) dark[8][n - 1 - i] = bitAt(i);
    dark[n - 8][8] = 1;
  };

  const FINDER_LIKE = [[1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0], [0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1]];

  // The standard's four penalty rules over the whole symbol.
  const penalty = (m) => {
    const n = m.length;
    let score = 0;
    const line = (get) => {
      let run = 1;
      for (let i = 1; i <= n; i++) {
        if (i < n && get(i) === get(i - 1)) { run++; continue; }
        if (run >= 5) score += 3 + (run - 5);
        run = 1;
      }
      for (let i = 0; i + 11 <= n; i++) {
        for (const pat of FINDER_LIKE) {
          let hit = true;
          for (let k = 0; k < 11 && hit; k++) hit = get(i + k) === pat[k];
          if (hit) score += 40;
        }
      }
    };
    for (let r = 0; r < n; r++) line((c) => m[r][c]);
    for (let c = 0; c < n; c++) line((r) => m[r][c]);
    let darkCount = 0;
    for (let r = 0; r < n; r++) {
      for (let c = 0; c < n; c++) {
        darkCount += m[r][c];
        if (r + 1 < n && c + 1 < n) {
          const v = m[r][c];
          if (m[r][c + 1] === v && m[r + 1][c] === v && m[r + 1][c + 1] === v) score += 3;
        }
      }
    }
    score += 10 * Math.floor(Math.abs((darkCount * 100) / (n * n) - 50) / 5);
    return score;
  };

  const utf8 = (text) => Array.from(new TextEncoder().encode(text == null ? '' : String(text)));

  // One finished symbol with the given mask.
  const withMask = (text, { level = 'M', mask = 0 } = {}) => {
    const lv = levelOf(level);
    const bytes = utf8(text);
    if (!bytes.length) return null;
    const version = pickVersion(bytes.length, lv);
    if (!version) return null;
    const codewords = interleave(encodeData(bytes, version, lv), version, lv);
    const sym = blank(version);
    placeCodewords(sym, codewords);
    const fn = MASKS[mask];
    for (let r = 0; r < sym.n; r++) {
      for (let c = 0; c < sym.n; c++) if (!sym.reserved[r][c] && fn(r, c)) sym.dark[r][c] ^= 1;
    }
    writeFormat(sym, lv, mask);
    return sym.dark;
  };

  const matrix = (text, { level = 'M' } = {}) => {
    let best = null, bestScore = Infinity;
    for (let mask = 0; mask < MASKS.length; mask++) {
      const m = withMask(text, { level, mask });
      if (!m) return null;
      const s = penalty(m);
      if (s < bestScore) { best = m; bestScore = s; }
    }
    return best;
  };

  const svg = (text, { size: px = 120, quiet = 4, level = 'M' } = {}) => {
    const m = matrix(text, { level });
    if (!m) return '';
    const total = m.length + 2 * quiet;
    let path = '';
    for (let r = 0; r < m.length; r++) {
      for (let c = 0; c < m.length; c++) if (m[r][c]) path += `M${c + quiet} ${r + quiet}h1v1h-1z`;
    }
    return `<svg class="qr" xmlns="http://www.w3.org/2000/svg" width="${px}" height="${px}" ` +
      `viewBox="0 0 ${total} ${total}" shape-rendering="crispEdges" role="img" aria-label="Scan to pay">` +
      `<rect width="${total}" height="${total}" fill="#fff"/><path d="${path}" fill="#000"/></svg>`;
  };

  const trim = (text, most) => {
    const t = String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
    if (t.length <= most) return t;
    let cut = t.slice(0, most);
    const space = cut.lastIndexOf(' ');
    if (space >= Math.floor(most / 2)) cut = cut.slice(0, space);
    return cut.trim();
  };

  const ADDRESS = /^[A-Za-z0-9._-]+@[A-Za-z0-9.-]+$/;

  // The address goes in exactly as written: payment apps refuse an encoded "@".
  const upi = ({ id, name, amount, note } = {}) => {
    const pa = String(id == null ? '' : id).trim();
    if (!ADDRESS.test(pa)) return '';
    const parts = ['pa=' + pa];
    const pn = trim(name, 22);
    if (pn) parts.push('pn=' + encodeURIComponent(pn));
    const am = typeof amount === 'number' ? amount : (amount == null || amount === '' ? NaN : Number(amount));
    if (Number.isFinite(am) && am > 0) parts.push('am=' + Money.round2(am).toFixed(2));
    parts.push('cu=INR');
    if (note != null && String(note).trim() !== '') parts.push('tn=' + encodeURIComponent(trim(note, 16)));
    return 'upi://pay?' + parts.join('&');
  };

  return {
    matrix, svg, upi, trim,
    pickVersion, rsEncode, encodeData, interleave, size, EC, EC_BITS, blank, MASKS, EXP, LOG, mul,
    withMask, penalty, formatBits,
  };
})();
