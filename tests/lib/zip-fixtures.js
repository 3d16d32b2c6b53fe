// ZIP files put together by hand, for the workbook reader's tests: entries
// with any method, data descriptors, local extra fields and comments that
// the program's own writer never makes.
'use strict';
const zlib = require('node:zlib');

function crc32(buf) {
  let c = ~0;
  for (const b of buf) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return (~c) >>> 0;
}

// files: [{name, body (bytes already in their method's form), method = 0, size (uncompressed), crc}]
// opts: descriptor (sizes and CRC after the data, flag bit 3), localExtra (bytes of a local-only extra field)
function storedZip(files, opts = {}) {
  const parts = [];
  const central = [];
  let at = 0;
  for (const f of files) {
    const name = Buffer.from(f.name, 'utf8');
    const body = Buffer.from(f.body);
    const method = f.method || 0;
    const crc = f.crc !== undefined ? f.crc : crc32(body);
    const size = f.size !== undefined ? f.size : body.length;
    const extra = Buffer.alloc(opts.localExtra || 0, 0x55);
    if (extra.length >= 4) { extra.writeUInt16LE(0xCAFE, 0); extra.writeUInt16LE(extra.length - 4, 2); }
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(opts.descriptor ? 8 : 0, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(opts.descriptor ? 0 : crc, 14);
    local.writeUInt32LE(opts.descriptor ? 0 : body.length, 18);
    local.writeUInt32LE(opts.descriptor ? 0 : size, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(extra.length, 28);
    const descriptor = Buffer.alloc(opts.descriptor ? 16 : 0);
    if (opts.descriptor) {
      descriptor.writeUInt32LE(0x08074b50, 0);
      descriptor.writeUInt32LE(crc, 4);
      descriptor.writeUInt32LE(body.length, 8);
      descriptor.writeUInt32LE(size, 12);
    }
    const record = Buffer.alloc(46);
    record.writeUInt32LE(0x02014b50, 0);
    record.writeUInt16LE(20, 4);
    record.writeUInt16LE(20, 6);
    record.writeUInt16LE(opts.descriptor ? 8 : 0, 8);
    record.writeUInt16LE(method, 10);
    record.writeUInt32LE(crc, 16);
    record.writeUInt32LE(body.length, 20);
    record.writeUInt32LE(size, 24);
    record.writeUInt16LE(name.length, 28);
    record.writeUInt32LE(at, 42);
    central.push(record, name);
    parts.push(local, name, extra, body, descriptor);
    at += local.length + name.length + extra.length + body.length + descriptor.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(at, 16);
  return new Uint8Array(Buffer.concat([...parts, dir, end]));
}

// The entries of a stored ZIP (as the program writes them).
function entriesOf(bytes) {
  const b = Buffer.from(bytes);
  const end = b.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = b.readUInt32LE(end + 16);
  const out = [];
  for (let n = b.readUInt16LE(end + 10); n > 0; n--) {
    const size = b.readUInt32LE(at + 20);
    const nameLen = b.readUInt16LE(at + 28);
    const local = b.readUInt32LE(at + 42);
    const name = b.toString('utf8', at + 46, at + 46 + nameLen);
    const start = local + 30 + b.readUInt16LE(local + 26) + b.readUInt16LE(local + 28);
    out.push({ name, body: b.subarray(start, start + size) });
    at += 46 + nameLen + b.readUInt16LE(at + 30) + b.readUInt16LE(at + 32);
  }
  return out;
}

// The same entries written again the way other programs write them.
function rezip(bytes, opts = {}) {
  const files = entriesOf(bytes).map((e) => (opts.deflate
    ? { name: e.name, body: zlib.deflateRawSync(e.body), method: 8, size: e.body.length, crc: crc32(e.body) }
    : { name: e.name, body: e.body }));
  return storedZip(files, opts);
}

// A ZIP comment of n bytes after the end record.
function withComment(bytes, n) {
  const b = Buffer.from(bytes);
  b.writeUInt16LE(n, b.length - 2);
  return new Uint8Array(Buffer.concat([b, Buffer.alloc(n, 0x50)]));
}

module.exports = { storedZip, rezip, withComment, crc32 };
