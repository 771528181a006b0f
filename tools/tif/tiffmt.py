#!/usr/bin/env python3
"""A small baseline TIFF writer and reader, written from the TIFF 6.0 file structure.

It is the test oracle's own view of the format, independent of the imaging library:
it writes uncompressed strip and tile files in either byte order (and, on request,
files that break the rules), and reads the first directory of a file with the
offsets and sizes of everything in it.
"""

import struct

BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG = range(1, 10)
TYPE_SIZE = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SBYTE: 1,
             UNDEFINED: 1, SSHORT: 2, SLONG: 4}
TYPE_CODE = {BYTE: "B", ASCII: "B", SHORT: "H", LONG: "I", SBYTE: "b",
             UNDEFINED: "B", SSHORT: "h", SLONG: "i"}

NEW_SUBFILE_TYPE = 254
IMAGE_WIDTH, IMAGE_LENGTH, BITS_PER_SAMPLE, COMPRESSION = 256, 257, 258, 259
PHOTOMETRIC, IMAGE_DESCRIPTION, MAKE = 262, 270, 271
STRIP_OFFSETS, SAMPLES_PER_PIXEL, ROWS_PER_STRIP, STRIP_BYTE_COUNTS = 273, 277, 278, 279
X_RESOLUTION, Y_RESOLUTION, PLANAR_CONFIG, RESOLUTION_UNIT = 282, 283, 284, 296
T4_OPTIONS, PREDICTOR, COLOR_MAP = 292, 317, 320
TILE_WIDTH, TILE_LENGTH, TILE_OFFSETS, TILE_BYTE_COUNTS = 322, 323, 324, 325
IMAGE_ID = 32781


def row_bytes(width, spp, bps):
    return (width * spp * bps + 7) // 8


def cut_tiles(pixels, width, height, spp, bps, tw, tl):
    """Tiles in row-major order; parts beyond the image are zero. Tile rows must be
    whole bytes."""
    rb = row_bytes(width, spp, bps)
    bits = tw * spp * bps
    assert bits % 8 == 0
    trb = bits // 8
    across, down = -(-width // tw), -(-height // tl)
    tiles = []
    for ty in range(down):
        for tx in range(across):
            t = bytearray()
            for r in range(tl):
                y = ty * tl + r
                if y >= height:
                    t += bytes(trb)
                    continue
                row = pixels[y * rb:(y + 1) * rb]
                piece = row[tx * trb:(tx + 1) * trb]
                t += piece + bytes(trb - len(piece))
            tiles.append(bytes(t))
    return tiles


class Entry:
    def __init__(self, tag, type_, values, count=None, raw=None):
        self.tag, self.type, self.values = tag, type_, values
        self.count = count  # None: from the values
        self.raw = raw      # bytes of the values, for hand-made entries


def pack_values(order, type_, values):
    if type_ == RATIONAL:
        return b"".join(struct.pack(order + "II", n, d) for n, d in values)
    if type_ == ASCII and isinstance(values, (bytes, str)):
        v = values.encode() if isinstance(values, str) else values
        return v + b"\0"
    return struct.pack(order + TYPE_CODE[type_] * len(values), *values)


def build(entries, data_chunks, order="<", ifd_at_end=True, next_ifd=0, truncate=None):
    """A file: header, the data chunks from offset 8, out-of-line values, the directory.

    `data_chunks` are placed first; entries may name them with values = ("chunks", i, key)
    where key is "offsets" or "counts" to get their offsets or sizes."""
    o = order
    out = bytearray(b"II*\0" if o == "<" else b"MM\0*")
    out += b"\0\0\0\0"
    offsets, sizes = [], []
    for c in data_chunks:
        offsets.append(len(out))
        sizes.append(len(c))
        out += c

    def resolve(e):
        if isinstance(e.values, tuple) and e.values and e.values[0] == "chunks":
            _, key = e.values
            return offsets if key == "offsets" else sizes
        return e.values

    fields = []
    for e in sorted(entries, key=lambda e: e.tag):
        vals = resolve(e)
        raw = e.raw if e.raw is not None else pack_values(o, e.type, vals)
        count = e.count
        if count is None:
            count = len(raw) // TYPE_SIZE[e.type] if e.type in TYPE_SIZE else len(raw)
        if len(raw) <= 4:
            field = raw + bytes(4 - len(raw))
        else:
            while len(out) % 4:
                out += b"\0"
            field = struct.pack(o + "I", len(out))
            out += raw
        fields.append((e.tag, e.type, count, field))
    while len(out) % 4:
        out += b"\0"
    ifd = len(out)
    out += struct.pack(o + "H", len(fields))
    for tag, type_, count, field in fields:
        out += struct.pack(o + "HHI", tag, type_, count) + field
    out += struct.pack(o + "I", next_ifd)
    out[4:8] = struct.pack(o + "I", ifd)
    if truncate is not None:
        del out[truncate:]
    return bytes(out)


def image_file(width, height, pixels, spp=1, bps=1, photometric=0, order="<", rps=None,
               tile=None, short_offsets=False, colormap=None, xres=None, yres=None,
               unit=None, extra=(), omit=(), counts=True):
    """A valid uncompressed file of the image (packed rows), strips or tiles."""
    rb = row_bytes(width, spp, bps)
    entries = [Entry(IMAGE_WIDTH, LONG, [width]), Entry(IMAGE_LENGTH, LONG, [height]),
               Entry(BITS_PER_SAMPLE, SHORT, [bps] * spp), Entry(COMPRESSION, SHORT, [1]),
               Entry(PHOTOMETRIC, SHORT, [photometric]),
               Entry(SAMPLES_PER_PIXEL, SHORT, [spp])]
    off_type = SHORT if short_offsets else LONG
    if tile:
        tw, tl = tile
        chunks = cut_tiles(pixels, width, height, spp, bps, tw, tl)
        entries += [Entry(TILE_WIDTH, LONG, [tw]), Entry(TILE_LENGTH, LONG, [tl]),
                    Entry(TILE_OFFSETS, off_type, ("chunks", "offsets"))]
        if counts:
            entries.append(Entry(TILE_BYTE_COUNTS, off_type, ("chunks", "counts")))
    else:
        rps = rps or height
        chunks = [pixels[y * rb:min(y + rps, height) * rb] for y in range(0, height, rps)]
        entries += [Entry(ROWS_PER_STRIP, LONG, [rps]),
                    Entry(STRIP_OFFSETS, off_type, ("chunks", "offsets"))]
        if counts:
            entries.append(Entry(STRIP_BYTE_COUNTS, off_type, ("chunks", "counts")))
    if colormap is not None:
        entries.append(Entry(COLOR_MAP, SHORT, list(colormap)))
    if xres is not None:
        entries.append(Entry(X_RESOLUTION, RATIONAL, [xres]))
    if yres is not None:
        entries.append(Entry(Y_RESOLUTION, RATIONAL, [yres]))
    if unit is not None:
        entries.append(Entry(RESOLUTION_UNIT, SHORT, [unit]))
    entries = [e for e in entries if e.tag not in omit] + list(extra)
    return build(entries, chunks, order)


# ------------------------------------------------------------------------ reading

class Field:
    def __init__(self, tag, type_, count, field, value_offset, values):
        self.tag, self.type, self.count = tag, type_, count
        self.field = field                # the 4 raw bytes of the entry
        self.value_offset = value_offset  # where the values lie (None: in the entry)
        self.values = values


class Tiff:
    """The first directory of a file and where everything lies."""

    def __init__(self, data):
        self.data = data
        if data[:2] == b"II":
            self.order = "<"
        elif data[:2] == b"MM":
            self.order = ">"
        else:
            raise ValueError("no TIFF header")
        o = self.order
        magic, self.ifd_offset = struct.unpack(o + "HI", data[2:8])
        if magic != 42:
            raise ValueError("not 42")
        (n,) = struct.unpack(o + "H", data[self.ifd_offset:self.ifd_offset + 2])
        self.ifd_size = 2 + 12 * n + 4
        self.fields = []
        for i in range(n):
            p = self.ifd_offset + 2 + 12 * i
            tag, type_, count = struct.unpack(o + "HHI", data[p:p + 8])
            field = data[p + 8:p + 12]
            size = TYPE_SIZE.get(type_, 1) * count
            if size <= 4:
                raw, at = field[:size], None
            else:
                (at,) = struct.unpack(o + "I", field)
                raw = data[at:at + size]
            if type_ == RATIONAL:
                vals = [struct.unpack(o + "II", raw[k:k + 8]) for k in range(0, size, 8)]
            elif type_ == ASCII:
                vals = raw
            else:
                vals = list(struct.unpack(o + TYPE_CODE[type_] * count, raw))
            self.fields.append(Field(tag, type_, count, field, at, vals))
        (self.next_ifd,) = struct.unpack(
            o + "I", data[self.ifd_offset + 2 + 12 * n:self.ifd_offset + 6 + 12 * n])
        self.tags = {f.tag: f for f in self.fields}

    def value(self, tag, default=None):
        f = self.tags.get(tag)
        return f.values[0] if f else default

    def pixels(self):
        """Packed rows of an uncompressed chunky image."""
        width, height = self.value(IMAGE_WIDTH), self.value(IMAGE_LENGTH)
        spp = self.value(SAMPLES_PER_PIXEL, 1)
        bps = self.value(BITS_PER_SAMPLE, 1)
        rb = row_bytes(width, spp, bps)
        if TILE_OFFSETS in self.tags:
            tw, tl = self.value(TILE_WIDTH), self.value(TILE_LENGTH)
            trb = tw * spp * bps // 8
            across = -(-width // tw)
            offs = self.tags[TILE_OFFSETS].values
            rows = []
            for y in range(height):
                row = bytearray()
                for tx in range(across):
                    t = offs[(y // tl) * across + tx]
                    row += self.data[t + (y % tl) * trb:t + (y % tl + 1) * trb]
                rows.append(bytes(row[:rb]))
            return b"".join(rows)
        offs = self.tags[STRIP_OFFSETS].values
        counts = self.tags[STRIP_BYTE_COUNTS].values
        return b"".join(self.data[o:o + c] for o, c in zip(offs, counts))[:rb * height]


def read(path):
    with open(path, "rb") as f:
        return Tiff(f.read())
