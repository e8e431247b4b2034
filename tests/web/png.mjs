// Reads an 8-bit indexed PNG (what the native --shot writes): its size, palette indices and
// 8-bit RGB palette, padded to 256 entries with black.
import fs from 'node:fs';
import zlib from 'node:zlib';

export function readIndexedPng(file) {
  const data = fs.readFileSync(file);
  if (data.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error(`${file}: not a PNG`);
  let width = 0, height = 0, palette = null;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const type = data.subarray(at + 4, at + 8).toString('latin1');
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error(`${file}: not 8-bit indexed without interlace`);
    } else if (type === 'PLTE') {
      palette = Buffer.alloc(768);
      body.copy(palette);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  if (!palette) throw new Error(`${file}: no palette`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  let prev = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    const line = Buffer.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; x++) {
      const a = x ? line[x - 1] : 0, b = prev[x], c = x ? prev[x - 1] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`${file}: unknown filter ${filter}`);
      line[x] = (line[x] + add) & 0xFF;
    }
    line.copy(pixels, y * width);
    prev = line;
  }
  return { width, height, pixels, palette };
}
