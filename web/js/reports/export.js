// Every file the front end gives the shop: the Excel and PDF buttons of the
// list screens, the workbook and PDF writers, the workbook reader, and the one
// hand-over (`download`) to the host's save box or the browser's download.
// Everything is made in the page: a press works with no line to the server.
const Export = (() => {
  const utf8 = new TextEncoder();
  const fromUtf8 = new TextDecoder('utf-8');

  const NO_ZIP = 'That does not look like a spreadsheet — no ZIP directory in it.';
  const NO_SHEET = 'No sheet found inside that file.';
  const TOO_LARGE = 'That spreadsheet is too large to read here.';
  // A workbook from outside may hide a huge part behind a small deflated one.
  const INFLATE_LIMIT = 128 * 1024 * 1024;

  function toBytes(v) {
    if (v instanceof Uint8Array) return v;
    if (typeof v === 'string') return utf8.encode(v);
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return new Uint8Array(v || []);
  }
  // Text appended as UTF-8 into one growing buffer: a 10 MB file never
  // becomes one 10 MB string first.
  function byteWriter(start = 1 << 16) {
    let buf = new Uint8Array(start);
    let at = 0;
    return {
      text(s) {
        if (buf.length - at < s.length * 3) {
          let size = buf.length * 2;
          while (size - at < s.length * 3) size *= 2;
          const bigger = new Uint8Array(size);
          bigger.set(buf.subarray(0, at));
          buf = bigger;
        }
        at += utf8.encodeInto(s, buf.subarray(at)).written;
      },
      get length() { return at; },
      bytes: () => buf.subarray(0, at),
    };
  }
  const isEmpty = (c) => c === null || c === undefined || c === '';
  const textOf = (c) => (isEmpty(c) ? '' : String(c));

  // ---------------------------------------------------------------- figures

  const PLAIN_FIGURE = /^-?(\d+(\.\d+)?|\.\d+)$/;
  function asNumber(text) {
    if (text === null || text === undefined) return null;
    let s = String(text);
    if (PLAIN_FIGURE.test(s)) return Number(s);
    s = s.replace(/[₹,\s]/g, '');
    if (s.startsWith('+')) s = s.slice(1);
    if (s === '' || s === '—' || s === '-') return null;
    if (!PLAIN_FIGURE.test(s)) return null;
    return Number(s);
  }

  function colName(i) {
    let out = '';
    for (let n = i; n >= 0; n = Math.floor(n / 26) - 1) out = String.fromCharCode(65 + (n % 26)) + out;
    return out;
  }
  function colIndex(letters) {
    let n = 0;
    for (const ch of String(letters).toUpperCase()) n = n * 26 + (ch.charCodeAt(0) - 64);
    return n - 1;
  }

  // ---------------------------------------------------------------- ZIP

  // Eight tables: the checksum takes eight bytes a step, which matters for a
  // workbook of many megabytes.
  const CRC_TABLES = (() => {
    const t = new Uint32Array(256 * 8);
    for (let i = 0; i < 256; i++) {
      let c = i;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[i] = c >>> 0;
    }
    for (let i = 0; i < 256; i++) {
      for (let k = 1; k < 8; k++) t[k * 256 + i] = (t[(k - 1) * 256 + i] >>> 8) ^ t[t[(k - 1) * 256 + i] & 0xFF];
    }
    return t;
  })();

  function crc32(bytes) {
    const b = toBytes(bytes);
    const t = CRC_TABLES;
    let c = 0xFFFFFFFF;
    let i = 0;
    for (const end = b.length - 8; i <= end; i += 8) {
      const lo = (c ^ (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24))) >>> 0;
      c = t[1792 + (lo & 0xFF)] ^ t[1536 + ((lo >>> 8) & 0xFF)] ^ t[1280 + ((lo >>> 16) & 0xFF)] ^ t[1024 + (lo >>> 24)]
        ^ t[768 + b[i + 4]] ^ t[512 + b[i + 5]] ^ t[256 + b[i + 6]] ^ t[b[i + 7]];
    }
    for (; i < b.length; i++) c = t[(c ^ b[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // Fixed time and date (1 January 2000): the same table gives the same bytes.
  const DOS_DATE = 0x2821;

  function zip(files) {
    const entries = files.map((f) => {
      const name = utf8.encode(String(f.name));
      const body = toBytes(f.body == null ? '' : f.body);
      return { name, body, crc: crc32(body), offset: 0 };
    });
    let size = 22;
    for (const e of entries) size += 30 + e.name.length + e.body.length + 46 + e.name.length;
    const out = new Uint8Array(size);
    const v = new DataView(out.buffer);
    let at = 0;
    for (const e of entries) {
      e.offset = at;
      v.setUint32(at, 0x04034b50, true);
      v.setUint16(at + 4, 20, true);
      v.setUint16(at + 12, DOS_DATE, true);
      v.setUint32(at + 14, e.crc, true);
      v.setUint32(at + 18, e.body.length, true);
      v.setUint32(at + 22, e.body.length, true);
      v.setUint16(at + 26, e.name.length, true);
      out.set(e.name, at + 30);
      out.set(e.body, at + 30 + e.name.length);
      at += 30 + e.name.length + e.body.length;
    }
    const dirAt = at;
    for (const e of entries) {
      v.setUint32(at, 0x02014b50, true);
      v.setUint16(at + 4, 20, true);
      v.setUint16(at + 6, 20, true);
      v.setUint16(at + 14, DOS_DATE, true);
      v.setUint32(at + 16, e.crc, true);
      v.setUint32(at + 20, e.body.length, true);
      v.setUint32(at + 24, e.body.length, true);
      v.setUint16(at + 28, e.name.length, true);
      v.setUint32(at + 42, e.offset, true);
      out.set(e.name, at + 46);
      at += 46 + e.name.length;
    }
    v.setUint32(at, 0x06054b50, true);
    v.setUint16(at + 8, entries.length, true);
    v.setUint16(at + 10, entries.length, true);
    v.setUint32(at + 12, at - dirAt, true);
    v.setUint32(at + 16, dirAt, true);
    return out;
  }

  // The central directory as records; nothing is inflated here.
  function directory(bytes) {
    const b = toBytes(bytes);
    const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
    let end = -1;
    for (let i = b.length - 22, stop = Math.max(-1, b.length - 66000); i > stop; i--) {
      if (v.getUint32(i, true) === 0x06054b50) { end = i; break; }
    }
    if (end < 0) throw new Error(NO_ZIP);
    const count = v.getUint16(end + 10, true);
    let at = v.getUint32(end + 16, true);
    const list = [];
    for (let n = 0; n < count; n++) {
      if (at + 46 > b.length || v.getUint32(at, true) !== 0x02014b50) break;
      const method = v.getUint16(at + 10, true);
      const size = v.getUint32(at + 20, true);
      const nameLen = v.getUint16(at + 28, true);
      const extraLen = v.getUint16(at + 30, true);
      const commentLen = v.getUint16(at + 32, true);
      const local = v.getUint32(at + 42, true);
      const name = fromUtf8.decode(b.subarray(at + 46, at + 46 + nameLen));
      list.push({ name, method, size, local });
      at += 46 + nameLen + extraLen + commentLen;
    }
    return { bytes: b, view: v, list };
  }

  async function inflate(raw) {
    const stream = new DecompressionStream('deflate-raw');
    const writer = stream.writable.getWriter();
    writer.write(raw).catch(() => {});
    writer.close().catch(() => {});
    const reader = stream.readable.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > INFLATE_LIMIT) {
        reader.cancel().catch(() => {});
        throw new Error(TOO_LARGE);
      }
      chunks.push(value);
    }
    const out = new Uint8Array(total);
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return out;
  }

  // The entry's text, or null for a method this reader does not know.
  async function entryText(dir, e) {
    const { bytes, view } = dir;
    // The local header's own name and extra lengths: its extra field may differ from the central one.
    const start = e.local + 30 + view.getUint16(e.local + 26, true) + view.getUint16(e.local + 28, true);
    const raw = bytes.subarray(start, start + e.size);
    if (e.method === 0) return fromUtf8.decode(raw);
    if (e.method === 8) return fromUtf8.decode(await inflate(raw));
    return null;
  }

  async function unzip(bytes) {
    const dir = directory(bytes);
    const out = {};
    for (const e of dir.list) {
      const text = await entryText(dir, e);
      if (text !== null) out[e.name] = text;
    }
    return out;
  }

  // ---------------------------------------------------------------- workbook writer

  const XML_ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };
  const xmlEsc = (v) => {
    const s = String(v);
    return /[&<>"']/.test(s) ? s.replace(/[&<>"']/g, (c) => XML_ENTITY[c]) : s;
  };
  const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
  const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';

  function xlsx(data, title) {
    const d = data || {};
    const columns = d.columns || [];
    const sheet = byteWriter(1 << 20);
    sheet.text(`${XML_HEAD}<worksheet xmlns="${NS_MAIN}"><sheetData>`);
    let rowCount = 0;
    const cellXml = (ref, value, asFigure) => {
      if (isEmpty(value)) return '';
      let n = null;
      if (typeof value === 'number') n = value;
      else if (asFigure) n = asNumber(value);
      if (n !== null && Number.isFinite(n)) return '<c r="' + ref + '"><v>' + n + '</v></c>';
      return '<c r="' + ref + '" t="inlineStr"><is><t xml:space="preserve">' + xmlEsc(value) + '</t></is></c>';
    };
    const letters = [];
    const letter = (i) => (letters[i] === undefined ? (letters[i] = colName(i)) : letters[i]);
    // cells: the values; figures: whether each is read as a figure when it is text
    const row = (cells, figures) => {
      const r = ++rowCount;
      let xml = '<row r="' + r + '">';
      for (let i = 0; i < cells.length; i++) xml += cellXml(letter(i) + r, cells[i], figures[i]);
      sheet.text(xml + '</row>');
    };
    if (!isEmpty(title)) { row([String(title)], []); row([], []); }
    const kpis = d.kpis || [];
    for (const [label, value] of kpis) row([label, value], [false, true]);
    if (kpis.length) row([], []);
    row(columns.map((c) => c && c.label), []);
    const figures = columns.map((c) => !!(c && c.num));
    for (const r of d.rows || []) row(r || [], figures);
    sheet.text('</sheetData></worksheet>');

    return zip([
      { name: '[Content_Types].xml', body: XML_HEAD
        + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        + '<Default Extension="xml" ContentType="application/xml"/>'
        + '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        + '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        + '</Types>' },
      { name: '_rels/.rels', body: XML_HEAD
        + `<Relationships xmlns="${NS_PKG_REL}"><Relationship Id="rId1" Type="${NS_REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>` },
      { name: 'xl/workbook.xml', body: XML_HEAD
        + `<workbook xmlns="${NS_MAIN}" xmlns:r="${NS_REL}"><sheets><sheet name="Report" sheetId="1" r:id="rId1"/></sheets></workbook>` },
      { name: 'xl/_rels/workbook.xml.rels', body: XML_HEAD
        + `<Relationships xmlns="${NS_PKG_REL}"><Relationship Id="rId1" Type="${NS_REL}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>` },
      { name: 'xl/worksheets/sheet1.xml', body: sheet.bytes() },
    ]);
  }

  // ---------------------------------------------------------------- workbook reader

  function unxml(s) {
    return String(s)
      .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
      .replace(/&#(\d+);/g, (whole, digits) => {
        const code = Number(digits);
        // Zero, a surrogate or past U+10FFFF is no character: keep what was written.
        if (code === 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return whole;
        return String.fromCodePoint(code);
      })
      .replace(/&amp;/g, '&');
  }

  // Attribute values may hold ">" (a format code such as [>=100]).
  const ATTRS = '((?:[^>"\']|"[^"]*"|\'[^\']*\')*)';
  const elements = (xml, name) => new RegExp(`<${name}\\b${ATTRS}>`, 'g');
  function attrs(text) {
    const out = {};
    const re = /([\w:]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
    for (let m; (m = re.exec(text));) out[m[1]] = m[2] !== undefined ? m[2] : m[3];
    return out;
  }
  // The texts of every <t> inside, joined (rich text comes in several runs).
  function runs(xml) {
    let out = '';
    const re = /<t\b(?:"[^"]*"|'[^']*'|[^>"'])*?(?:\/>|>([\s\S]*?)<\/t>)/g;
    for (let m; (m = re.exec(xml));) if (m[1]) out += unxml(m[1]);
    return out;
  }

  const BUILTIN_DATE_FMT = [14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47];

  function isDateCode(code) {
    const bare = String(code).replace(/\\./g, '').replace(/"[^"]*"/g, '').replace(/\[[^\]]*\]/g, '');
    return /[dmyhs]/i.test(bare) && /[ydh]/i.test(bare);
  }

  function dateFormats(stylesXml) {
    const styles = new Set();
    if (!stylesXml) return styles;
    const custom = {};
    for (const m of stylesXml.matchAll(elements(stylesXml, 'numFmt'))) {
      const a = attrs(m[1]);
      if (a.numFmtId !== undefined) custom[Number(a.numFmtId)] = unxml(a.formatCode || '');
    }
    const block = /<cellXfs\b[^>]*>([\s\S]*?)<\/cellXfs>/.exec(stylesXml);
    if (!block) return styles;
    let i = 0;
    for (const m of block[1].matchAll(elements(block[1], 'xf'))) {
      const id = Number(attrs(m[1]).numFmtId || 0);
      if (BUILTIN_DATE_FMT.includes(id) || (custom[id] !== undefined && isDateCode(custom[id]))) styles.add(i);
      i++;
    }
    return styles;
  }

  async function readXlsx(bytes) {
    const dir = directory(bytes);
    const sheet = dir.list.find((e) => /^xl\/worksheets\/sheet\d+\.xml$/.test(e.name));
    if (!sheet) throw new Error(NO_SHEET);
    // Only the parts used are inflated: a picture or a bomb elsewhere costs nothing.
    const part = async (name) => {
      const e = dir.list.find((x) => x.name === name);
      return e ? entryText(dir, e) : null;
    };
    const sheetXml = (await entryText(dir, sheet)) || '';
    const dates = dateFormats(await part('xl/styles.xml'));
    const in1904 = /date1904\s*=\s*["'](1|true)["']/i.test((await part('xl/workbook.xml')) || '');
    const shared = [];
    const sst = await part('xl/sharedStrings.xml');
    if (sst) {
      const re = /<si\b[^>]*?(?:\/>|>([\s\S]*?)<\/si>)/g;
      for (let m; (m = re.exec(sst));) shared.push(m[1] ? runs(m[1]) : '');
    }

    const out = [];
    const rowRe = /<row\b(?:"[^"]*"|'[^']*'|[^>"'])*?(?:\/>|>([\s\S]*?)<\/row>)/g;
    const cellRe = /<c\b((?:"[^"]*"|'[^']*'|[^>"'])*?)(?:\/>|>([\s\S]*?)<\/c>)/g;
    for (let rm; (rm = rowRe.exec(sheetXml));) {
      const row = [];
      let next = 0;
      const inner = rm[1] || '';
      for (let cm; (cm = cellRe.exec(inner));) {
        const a = attrs(cm[1]);
        const body = cm[2] || '';
        const letters = /^[A-Za-z]+/.exec(a.r || '');
        const col = letters ? colIndex(letters[0]) : next;
        const v = /<v\b[^>]*>([\s\S]*?)<\/v>/.exec(body);
        const raw = v ? v[1] : '';
        let value;
        if (a.t === 's') value = raw === '' ? '' : textOf(shared[Number(raw)]);
        else if (a.t === 'inlineStr') value = runs(body);
        else {
          value = unxml(raw);
          // t="n" is the number type written out (openpyxl does): the same as none.
          if ((a.t === undefined || a.t === 'n') && value !== '' && a.s !== undefined && dates.has(Number(a.s))
              && /^-?\d+(\.\d+)?$/.test(value)) {
            value = Dates.fromSerial(Number(value), in1904) || value;
          }
        }
        while (row.length < col) row.push('');
        row[col] = value;
        next = col + 1;
      }
      if (row.some((c) => String(c).trim() !== '')) out.push(row);
    }
    return out;
  }

  // ---------------------------------------------------------------- PDF

  const f1 = (n) => Number(n).toFixed(1);
  // The base-14 fonts carry WinAnsi only: anything else becomes a plain mark.
  function pdfPlain(s) {
    const t = String(s == null ? '' : s);
    if (/^[\x20-\x7e]*$/.test(t)) return t;
    return t
      .replace(/₹/g, 'Rs.')
      .replace(/[\u2014\u2013]/g, '-')
      .replace(/\s/g, ' ')
      .replace(/[^\x20-\x7e\u2026\u00b7\u00b1]/gu, '?');
  }
  const pdfString = (plain) => (!/[\\()\u2026\u00b7\u00b1]/.test(plain) ? plain
    : plain.replace(/[\\()]/g, (c) => '\\' + c).replace(/\u2026/g, '\\205').replace(/\u00b7/g, '\\267').replace(/\u00b1/g, '\\261'));
  const SAFE_AS_IS = /^[\x20-\x27\x2a-\x5b\x5d-\x7e]*$/;   // printable ASCII but ( ) and \\
  const widthOf = (plain, size) => plain.length * size * 0.5;

  function textOp(text, x, y, size, bold, colour, right) {
    const plain = pdfPlain(text);
    if (plain === '') return null;
    const at = right ? x - widthOf(plain, size) : x;
    return `${colour ? colour + ' rg ' : ''}BT /${bold ? 'F2' : 'F1'} ${String(size)} Tf ${f1(at)} ${f1(y)} Td (${pdfString(plain)}) Tj ET`;
  }
  function cut(text, room) {
    const t = textOf(text);
    if (t.length <= room) return t;   // code points never outnumber code units
    if (!/[\uD800-\uDFFF]/.test(t)) return t.slice(0, room - 1) + '…';
    const chars = Array.from(t);
    return chars.length > room ? chars.slice(0, room - 1).join('') + '…' : chars.join('');
  }

  function assemble(pages, width, height) {
    const objects = [
      '<< /Type /Catalog /Pages 2 0 R >>',
      `<< /Type /Pages /Kids [${pages.map((_, i) => `${4 + 2 * i} 0 R`).join(' ')}] /Count ${pages.length} >>`,
      '<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'
        + ' /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>',
    ];
    pages.forEach((ops, i) => {
      const content = ops.filter((o) => o !== null).join('\n');
      objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /Font 3 0 R >> /Contents ${5 + 2 * i} 0 R >>`);
      objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    });
    // Every character is ASCII by now, so offsets count bytes.
    const out = byteWriter(1 << 20);
    out.text('%PDF-1.4\n');
    const offsets = [];
    objects.forEach((body, i) => {
      offsets.push(out.length);
      out.text(`${i + 1} 0 obj\n${body}\nendobj\n`);
    });
    const xref = out.length;
    const size = objects.length + 1;
    let table = `xref\n0 ${size}\n0000000000 65535 f \n`;
    for (const o of offsets) table += `${String(o).padStart(10, '0')} 00000 n \n`;
    out.text(table + `trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
    return out.bytes().slice();
  }

  function pdf(data, title, sub) {
    const d = data || {};
    const W = 842, H = 595, M = 34, USABLE = W - 2 * M;
    const columns = d.columns || [];
    const rows = d.rows || [];
    const kpis = d.kpis || [];
    const wants = columns.map((c, i) => rows.reduce((w, r) => Math.max(w, textOf(r && r[i]).length), textOf(c && c.label).length));
    const totalWant = wants.reduce((s, w) => s + w, 0) || 1;
    let widths = wants.map((w) => Math.max(38, (w / totalWant) * USABLE));
    const sum = widths.reduce((s, w) => s + w, 0) || 1;
    widths = widths.map((w) => (w * USABLE) / sum);
    const lefts = [];
    widths.reduce((x, w) => { lefts.push(x); return x + w; }, M);
    const rule = (y) => `0.5 w 0.75 G ${f1(M)} ${f1(y)} m ${f1(W - M)} ${f1(y)} l S`;

    const pages = [];
    let ops = null;
    let y = 0;
    const endPage = () => { ops.push(textOp(`Page ${pages.length}`, W - M, 22, 8, false, null, true)); };
    const startPage = () => {
      if (ops) endPage();
      ops = [];
      pages.push(ops);
      y = H - M;
      ops.push(textOp(title, M, y, 15, true)); y -= 16;
      if (!isEmpty(sub)) { ops.push(textOp(sub, M, y, 9, false)); y -= 12; }
      if (pages.length === 1 && kpis.length) {
        ops.push(textOp(kpis.map(([l, v]) => `${textOf(l)}: ${textOf(v)}`).join('    '), M, y, 9, true)); y -= 14;
      }
      y -= 4; ops.push(rule(y)); y -= 13;
      columns.forEach((c, i) => {
        const num = !!(c && c.num);
        ops.push(textOp(c && c.label, num ? lefts[i] + widths[i] - 4 : lefts[i], y, 8.5, true, null, num));
      });
      y -= 5; ops.push(rule(y)); y -= 15;
    };
    startPage();
    // The same as textOp, with what every row shares worked out once.
    const nums = columns.map((c) => !!(c && c.num));
    const rooms = widths.map((w) => Math.max(3, Math.floor((w - 6) / (8.5 * 0.5))));
    const rights = widths.map((w, i) => lefts[i] + w - 4);
    const leftTexts = lefts.map(f1);
    for (const r of rows) {
      if (y < M + 20) startPage();
      const yText = ' ' + f1(y) + ' Td (';
      let line = '';
      for (let i = 0; i < columns.length; i++) {
        let cell = cut(r && r[i], rooms[i]);
        if (cell === '') continue;
        // Most cells are plain ASCII with nothing to escape, cut or not: they go as they are.
        const cutOff = cell.endsWith('…');
        if (cutOff) cell = cell.slice(0, -1);
        const asIs = SAFE_AS_IS.test(cell);
        const plain = asIs ? cell : pdfPlain(cell);
        const width = (plain.length + (cutOff ? 1 : 0)) * 8.5 * 0.5;
        const x = nums[i] ? f1(rights[i] - width) : leftTexts[i];
        line += (line ? '\n' : '') + 'BT /F1 8.5 Tf ' + x + yText + (asIs ? cell : pdfString(plain)) + (cutOff ? '\\205' : '') + ') Tj ET';
      }
      if (line) ops.push(line);
      y -= 15;
    }
    if (!rows.length) ops.push(textOp('Nothing to show.', M, y, 9, false));
    endPage();
    return assemble(pages, W, H);
  }

  function colour(hex, fallback) {
    let h = String(hex || fallback).replace(/^#/, '');
    if (h.length === 3) h = h.split('').map((c) => c + c).join('');
    return [0, 2, 4].map((i) => {
      const part = h.slice(i, i + 2);
      const n = /^[0-9a-f]{2}$/i.test(part) ? parseInt(part, 16) : 17;
      return (n / 255).toFixed(3);
    }).join(' ');
  }

  function invoicePdf(doc) {
    const d = doc || {};
    const W = 595, H = 842, M = 36, USABLE = W - 2 * M;
    const accent = colour(d.accent, '#0f766e');
    const ink = colour(d.text, '#111111');
    const pages = [];
    let ops = [];
    pages.push(ops);
    const text = (t, x, y, size, bold, col, right) => ops.push(textOp(t, x, y, size, bold, col || ink, right));
    const line = (x1, x2, y, w, col) => ops.push(`${String(w)} w ${col} RG ${f1(x1)} ${f1(y)} m ${f1(x2)} ${f1(y)} l S`);
    const box = (x, y, w, h, col) => ops.push(`${col} rg ${f1(x)} ${f1(y)} ${f1(w)} ${f1(h)} re f`);
    const shop = d.shop || {};

    let y = H - M;
    text(shop.name, M, y, 17, true, accent); y -= 14;
    const addr = [textOf(shop.address), shop.phone ? `Ph: ${shop.phone}` : '', shop.gstin ? `GSTIN: ${shop.gstin}` : '',
      shop.dl ? `D.L. No: ${shop.dl}` : ''].filter((s) => s !== '').join('  ·  ');
    if (addr) { text(addr, M, y, 8.5, false); y -= 12; }
    if (!isEmpty(shop.scheme)) { text(shop.scheme, M, y, 8.5, true); y -= 12; }

    y -= 6;
    box(M, y - 4, USABLE, 20, accent);
    text(isEmpty(d.title) ? 'INVOICE' : d.title, M + 8, y + 2, 11, true, '1 1 1');
    y -= 22;

    y -= 10;
    const pairs = (list, x) => {
      let at = y;
      for (const [label, value] of list || []) {
        if (isEmpty(value)) continue;
        text(label, x, at, 8.5, false);
        text(value, x + 74, at, 9, true);
        at -= 12;
      }
      return at;
    };
    y = Math.min(pairs(d.party, M), pairs(d.meta, W / 2 + 6)) - 4;
    line(M, W - M, y, 0.8, accent); y -= 14;

    const columns = d.columns || [];
    const wsum = columns.reduce((s, c) => s + (Number(c && c.w) || 1), 0) || 1;
    const widths = columns.map((c) => ((Number(c && c.w) || 1) / wsum) * USABLE);
    const lefts = [];
    widths.reduce((x, w) => { lefts.push(x); return x + w; }, M);
    const cellX = (i) => (columns[i].num ? lefts[i] + widths[i] - 4 : lefts[i] + 3);
    const heading = () => {
      box(M, y - 4, USABLE, 15, '0.93 0.95 0.96');
      columns.forEach((c, i) => text(c.label, cellX(i), y, 8, true, null, !!c.num));
      y -= 16;
      line(M, W - M, y + 8, 0.5, accent);
    };
    heading();
    const rows = d.rows || [];
    for (const r of rows) {
      if (y < M + 150) {
        text('continued…', W - M, 44, 8, false, null, true);
        ops = [];
        pages.push(ops);
        y = H - M;
        heading();
      }
      columns.forEach((c, i) => {
        const room = Math.max(4, Math.floor((widths[i] - 8) / (8.5 * 0.5)));
        text(cut(r && r[i], room), cellX(i), y, 8.5, !!c.bold, null, !!c.num);
      });
      y -= 13;
      if (d.zebra !== false) line(M, W - M, y + 4, 0.25, '0.88 0.90 0.92');
    }
    if (!rows.length) text('No items.', M + 3, y, 9, false);

    y -= 6; line(M, W - M, y, 0.8, accent); y -= 16;
    const top = y;
    let taxEnd = top;
    const tax = d.taxTable;
    if (tax && Array.isArray(tax.head) && tax.head.length && Array.isArray(tax.rows) && tax.rows.length) {
      const tw = Math.max(200, USABLE - 170);
      const cw = tw / tax.head.length;
      const taxRow = (cells, size, bold) => (cells || []).forEach((t, i) => {
        if (i === 0) text(t, M + 3, taxEnd, size, bold);
        else text(t, M + cw * (i + 1) - 4, taxEnd, size, bold, null, true);
      });
      text(isEmpty(tax.title) ? 'Tax summary' : tax.title, M, taxEnd, 8.5, true, accent); taxEnd -= 12;
      box(M, taxEnd - 4, tw, 13, '0.93 0.95 0.96');
      taxRow(tax.head, 7.5, true); taxEnd -= 12;
      for (const r of tax.rows) { taxRow(r, 8, false); taxEnd -= 11; }
      if (tax.total) {
        line(M, M + tw, taxEnd + 8, 0.5, ink);
        taxRow(tax.total, 8, true); taxEnd -= 11;
      }
    }
    let totEnd = top;
    for (const [label, value, big] of d.totals || []) {
      text(label, W - M - 130, totEnd, big ? 11 : 9, !!big);
      text(value, W - M, totEnd, big ? 14 : 9.5, true, big ? accent : ink, true);
      totEnd -= big ? 20 : 13;
    }
    y = Math.min(taxEnd, totEnd);
    if (!isEmpty(d.words)) {
      y -= 4;
      text(isEmpty(d.wordsLabel) ? 'Amount in words' : d.wordsLabel, M, y, 8, true); y -= 11;
      text(d.words, M, y, 9, false); y -= 14;
    }
    for (const n of d.notes || []) {
      if (isEmpty(n)) continue;
      text(n, M, y, 8, false); y -= 11;
    }
    if (!isEmpty(d.signature)) {
      const at = Math.max(66, y - 24);
      line(W - M - 150, W - M, at, 0.6, ink);
      text(d.signature, W - M, at - 11, 8, false, null, true);
    }
    return assemble(pages, W, H);
  }

  // ---------------------------------------------------------------- datasets and buttons

  const COLS_KEY = 'nurvo.export.cols.';
  const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  const billing = () => (typeof Billing !== 'undefined' && Billing ? Billing : null);
  const icons = () => (typeof Icons !== 'undefined' && Icons ? Icons : {});
  const native = () => (typeof Native !== 'undefined' && Native && typeof Native.invoke === 'function' ? Native : null);
  const notice = (msg, bad, opts) => { const B = billing(); if (B) B.toast(msg, bad, opts); };
  const htmlEsc = (s) => String(s).replace(/[&<>"']/g, (c) => (
    { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

  function buttons() {
    const I = icons();
    return `<button type="button" class="ghost export-btn" data-export="excel" title="Download as an Excel sheet">${I.excel || ''}Excel</button>`
      + `<button type="button" class="ghost export-btn" data-export="pdf" title="Download as a PDF">${I.pdf || ''}PDF</button>`;
  }

  const squash = (s) => String(s == null ? '' : s).trim().replace(/\s+/g, ' ');

  function tableData(host) {
    const table = host && host.querySelector ? host.querySelector('table') : null;
    if (!table) return null;
    const skip = new Set();
    const columns = [];
    Array.from(table.querySelectorAll('thead th')).forEach((th, i) => {
      if (th.classList.contains('dr-acts')) { skip.add(i); return; }
      columns.push({ label: th.textContent.trim(), num: th.classList.contains('num') || th.classList.contains('r') });
    });
    const rows = [];
    for (const tr of table.querySelectorAll('tbody tr')) {
      if (tr.hidden) continue;
      const cells = Array.from(tr.cells);
      if (cells.length === 1 && cells[0].colSpan > 1) continue;   // the empty-table line
      rows.push(cells.filter((_, i) => !skip.has(i)).map((td) => squash(td.textContent)));
    }
    const kpis = Array.from(host.querySelectorAll('.kpi')).map((k) => {
      const span = k.querySelector('span');
      const b = k.querySelector('b');
      return [span ? span.textContent.trim() : '', b ? b.textContent.trim() : ''];
    });
    return { columns, rows, kpis };
  }

  // The nearest surrounding pane that holds a table: the buttons sit in its header.
  function dataOf(host) {
    let el = host;
    while (el && !(el.querySelector && el.querySelector('table'))) el = el.parentElement;
    return el ? tableData(el) : null;
  }

  const keyOf = (title) => COLS_KEY + (String(title || '').toLowerCase() || 'export');

  function rememberedPick(title, columns) {
    let stored;
    try { stored = JSON.parse(localStorage.getItem(keyOf(title))); } catch { return null; }
    if (!Array.isArray(stored)) return null;
    const labels = new Set(stored.map(String));
    const pick = (columns || []).map((c) => labels.has(String(c && c.label)));
    return pick.some(Boolean) ? pick : null;
  }

  function trimTo(data, keep) {
    const at = (data.columns || []).map((_, i) => i).filter((i) => keep[i]);
    const columns = at.map((i) => data.columns[i]);
    let rows = (data.rows || []).map((r) => at.map((i) => (r || [])[i]));
    if (data.hasBatchRows && !columns.some((c) => c && c.perBatch)) {
      const seen = new Set();
      rows = rows.filter((r) => {
        const key = JSON.stringify(r.map(textOf));
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
      });
    }
    return Object.assign({}, data, { columns, rows });
  }

  function askColumns(data, title) {
    const columns = data.columns || [];
    if (columns.length < 2) return Promise.resolve(data);
    const start = rememberedPick(title, columns) || columns.map(() => true);
    const B = billing();
    return new Promise((resolve) => {
      let settled = false;
      const answer = (v) => { if (!settled) { settled = true; resolve(v); } };
      const ticks = columns.map((c, i) => {
        const label = c && c.label ? String(c.label) : `Column ${i + 1}`;
        return `<label class="export-col"><input type="checkbox" data-col="${i}"${start[i] ? ' checked' : ''}> ${htmlEsc(label)}</label>`;
      }).join('');
      const html = '<h3>Which columns?</h3>'
        + '<div class="sub">Tick what this file should carry. Your choice is remembered for this screen.</div>'
        + `<div class="export-cols">${ticks}</div>`
        + '<div class="export-err bad" hidden>Tick at least one column.</div>'
        + '<div class="modal-actions">'
        + '<button type="button" class="ghost" data-all>All</button>'
        + '<button type="button" class="ghost" data-none>None</button>'
        + '<button type="button" class="primary" data-yes>Download</button>'
        + '</div>';
      B.modal(html, (back, close) => {
        const boxes = Array.from(back.querySelectorAll('input[data-col]'));
        const err = back.querySelector('.export-err');
        const go = back.querySelector('[data-yes]');
        const setAll = (on) => { for (const b of boxes) b.checked = on; };
        back.querySelector('[data-all]').addEventListener('click', () => setAll(true));
        back.querySelector('[data-none]').addEventListener('click', () => setAll(false));
        go.addEventListener('click', () => {
          const keep = boxes.map((b) => b.checked);
          if (!keep.some(Boolean)) { err.hidden = false; return; }
          try {
            localStorage.setItem(keyOf(title), JSON.stringify(columns.filter((_, i) => keep[i]).map((c) => String(c && c.label))));
          } catch { /* full storage: the file is still written */ }
          answer(trimTo(data, keep));
          close();
        });
        back.addEventListener('keydown', (e) => {
          if (e.key !== 'Enter' || e.defaultPrevented || e.isComposing) return;
          e.preventDefault();
          go.click();
        });
        setTimeout(() => { if (back.isConnected) go.focus(); }, 0);
      }, () => answer(null));
    });
  }

  function savedToast(path) {
    const name = String(path).split(/[/\\]/).pop();
    notice(`Saved as ${name}`, false, {
      action: 'Open folder',
      onAction: () => {
        const N = native();
        if (N) Promise.resolve(N.invoke('reveal_saved', { path })).catch(() => {});
      },
    });
  }

  async function download(bytes, filename, mime) {
    const data = toBytes(bytes);
    const N = native();
    if (N) {
      try {
        const path = await N.invoke('save_export', { name: filename, data: Array.from(data) });
        if (!path) return { saved: false };
        savedToast(String(path));
        return { saved: true, path: String(path) };
      } catch (e) {
        notice(`Could not open the save box (${e && e.message ? e.message : e}) — sending it to Downloads`, true);
      }
    }
    const url = URL.createObjectURL(new Blob([data], { type: mime || 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = filename;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 4000);   // a slow machine may not have read it yet
    notice(`Saved to your Downloads folder as ${filename}`);
    return { saved: true, path: '' };
  }

  const safe = (title) => String(title || '').replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '').toLowerCase();
  const fileName = (o, ext) => `${safe(o.title)}-${o.stamp || 'export'}.${ext}`;

  async function exportAs(host, o, kind) {
    const data = typeof o.dataset === 'function' ? o.dataset() : dataOf(host);
    if (!data || !data.rows || !data.rows.length) { notice('Nothing on this screen to export', true); return; }
    const picked = await askColumns(data, o.title);
    if (!picked) return;
    if (kind === 'excel') await download(xlsx(picked, o.title), fileName(o, 'xlsx'), XLSX_TYPE);
    else await download(pdf(picked, o.title, o.sub), fileName(o, 'pdf'), 'application/pdf');
  }
  const excelOf = (host, o) => exportAs(host, o, 'excel');
  const pdfOf = (host, o) => exportAs(host, o, 'pdf');

  function wire(host, options) {
    const o = Object.assign({}, options);
    if (!o.stamp) o.stamp = 'export';
    for (const el of host.querySelectorAll('[data-export]')) {
      el.addEventListener('click', () => {
        const run = el.getAttribute('data-export') === 'excel' ? excelOf : pdfOf;
        run(host, o).catch((e) => console.error('export:', e));
      });
    }
  }

  // Text onto the clipboard; true when it got there. A web view without the
  // clipboard interface still copies a selection.
  async function copyText(words) {
    try {
      await navigator.clipboard.writeText(words);
      return true;
    } catch {
      const box = document.createElement('textarea');
      box.value = words;
      box.style.position = 'fixed';
      box.style.left = '-9999px';
      document.body.appendChild(box);
      box.select();
      let ok = false;
      try { ok = document.execCommand('copy'); } catch { ok = false; }
      box.remove();
      return ok;
    }
  }

  return {
    buttons, wire, tableData, asNumber, askColumns, rememberedPick, trimTo, download,
    xlsx, zip, unzip, readXlsx, crc32, colName, colIndex, pdf, invoicePdf,
    dateFormats, isDateCode, unxml, safe, savedToast, excelOf, pdfOf, copyText,
  };
})();
