// Reading a distributor's bill on this computer: the photograph turned upright
// or the PDF as picked goes to the host's reader (or the in-page one), and the
// words come back to be set in their printed rows again, " | " between columns,
// which is the text the bill reader on the service is given.
const Ocr = (() => {
  const LIMIT = 15800;
  const MOST_BYTES = 30 * 1024 * 1024;
  const SIDE = 4000;              // a photograph's longer side, at most
  const PNG_PIXELS = 4000000;     // above this a photo goes as JPEG, or it would be tens of MB
  const TABLE_HEAD = 'TABLE, REBUILT FROM WHERE EACH WORD SITS ON THE PAGE. One line per printed row; "' +
    ' | ' + '" where the gap between words is a column\'s.';
  const LINES_HEAD = 'EVERY LINE THE OCR READ, in its own order. Nothing is left out of this; ' +
    'a column the table above split wrongly is here whole.';
  const LINES_PART = 2 + LINES_HEAD.length + 1;  // the breaks and heading before the lines

  const host = () => typeof Native !== 'undefined' && !!Native && typeof Native.invoke === 'function';
  const inPage = () => typeof FreeOcr !== 'undefined' && !!FreeOcr && typeof FreeOcr.available === 'function' &&
    !!FreeOcr.available();

  function available() {
    return host() || inPage();
  }

  // The photograph the right way up (its orientation tag applied), never
  // enlarged, on white so a transparent picture does not read black on black.
  async function upright(file) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { imageOrientation: 'from-image' });
    } catch {
      bitmap = await createImageBitmap(file);
    }
    const k = Math.min(1, SIDE / Math.max(bitmap.width, bitmap.height, 1));
    const width = Math.max(1, Math.round(bitmap.width * k));
    const height = Math.max(1, Math.round(bitmap.height * k));
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    ctx.drawImage(bitmap, 0, 0, width, height);
    if (typeof bitmap.close === 'function') bitmap.close();
    // PNG keeps a screenshot's small letters sharp; JPEG would smudge them.
    const blob = await new Promise((resolve) => {
      if (width * height <= PNG_PIXELS) canvas.toBlob(resolve, 'image/png');
      else canvas.toBlob(resolve, 'image/jpeg', 0.92);
    });
    if (!blob) throw new Error('Could not prepare that photo');
    return new Uint8Array(await blob.arrayBuffer());
  }

  async function read(file, kind) {
    if (!host() && !inPage()) throw new Error('Reading a bill here needs the Nurvo Pharmacy app');
    if (file.size > MOST_BYTES) {
      throw new Error('That file is ' + Math.round(file.size / 1048576) + ' MB — bills up to 30 MB can be read');
    }
    const pdf = kind === 'pdf';
    if (!host()) return FreeOcr.read(file, pdf ? 'pdf' : 'image');
    const bytes = pdf ? new Uint8Array(await file.arrayBuffer()) : await upright(file);
    return Native.invoke('ocr_read', bytes, { headers: { 'x-kind': pdf ? 'pdf' : 'image' } });
  }

  const list = (v) => (Array.isArray(v) ? v : []);

  // One page's words set back in their printed rows, top to bottom.
  function layout(page) {
    const turn = -(Number(page && page.angle) || 0) * Math.PI / 180;
    const cos = Math.cos(turn), sin = Math.sin(turn);
    const words = [];
    for (const w of list(page && page.words)) {
      const t = String(w && w.t != null ? w.t : '').trim();
      if (!t) continue;
      const x = Number(w.x), y = Number(w.y), width = Number(w.w), height = Number(w.h);
      // Turned back by the page's angle, a slanted photograph's rows lie level.
      const cx = x + width / 2, cy = y + height / 2;
      const rx = cx * cos - cy * sin, ry = cx * sin + cy * cos;
      words.push({ t, left: rx - width / 2, right: rx + width / 2, cy: ry, h: height || 1 });
    }
    if (!words.length) return [];
    const whole = !!(page && page.cells);
    const H = words.map((w) => w.h).sort((a, b) => a - b)[Math.floor(words.length / 2)];

    const rows = [];
    for (const word of words.slice().sort((a, b) => a.cy - b.cy)) {
      const row = rows[rows.length - 1];
      if (row && Math.abs(word.cy - row.cy) <= 0.55 * H) {
        row.words.push(word);
        row.cy += (word.cy - row.cy) / row.words.length;
      } else {
        rows.push({ cy: word.cy, words: [word] });
      }
    }
    return rows.map((row) => {
      // A column's gap goes by the row's own print: a letterhead in large type
      // has wider gaps between its words than the table's.
      const own = row.words.map((w) => w.h).sort((a, b) => a - b)[Math.floor(row.words.length / 2)];
      const gap = 1.1 * Math.max(H, own);
      const cells = [];
      let edge = -Infinity;
      for (const word of row.words.slice().sort((a, b) => a.left - b.left)) {
        // A page read from its own text says where each cell ends: nothing to guess from gaps.
        if (!cells.length || whole || word.left > edge + gap) cells.push([word.t]);
        else cells[cells.length - 1].push(word.t);
        edge = Math.max(edge, word.right);
      }
      return cells.map((c) => c.join(' ')).join(' | ');
    });
  }

  // The table first, then the reader's own lines while there is room for them.
  function textOf(reading) {
    const pages = list(reading && reading.pages);
    const table = [];
    const lines = [];
    pages.forEach((page, i) => {
      if (pages.length > 1) table.push('--- PAGE ' + (i + 1) + ' ---');
      table.push(...layout(page));
      for (const line of list(page && page.lines)) lines.push(String(line));
    });
    const text = TABLE_HEAD + '\n' + table.join('\n');
    if (text.length > LIMIT) return text.slice(0, LIMIT);
    const read = lines.join('\n').trim();
    const room = LIMIT - text.length - LINES_PART;
    if (!read || room <= 400) return text;
    return text + '\n\n' + LINES_HEAD + '\n' + read.slice(0, room);
  }

  function wordCount(reading) {
    return list(reading && reading.pages).reduce((n, page) => n + list(page && page.words).length, 0);
  }

  return { available, read, layout, textOf, wordCount };
})();
