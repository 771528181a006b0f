#!/usr/bin/env python3
"""Encoder and strict decoder of PLY plate-layout files.

The PLY file layout: little-endian, no gaps.  A 4-byte magic ("ZMEW", or
"ZMEM" for Macintosh stored paths), an int32 version word (low 16 bits the
format version, high 16 bits flags), an int32 check word only when the format
version is 1296 or more, then records to the end of the file.  A record is an
int32 type and its payload.  A string is an int32 byte count and that many
8-bit bytes without a terminating zero.

Records are dicts: {"type": 16, "path": b"X:\\a.1CX", "rect1": [...], ...}.
Strings are bytes.  In JSON they are latin-1 str (one code point per byte).
The decoder returns the records raw, in file order; it does not interpret
them and refuses anything it cannot account for byte by byte.

Command line:
    plyfmt.py decode FILE.ply          print header and records as JSON
    plyfmt.py encode FILE.json OUT.ply  the reverse
"""

import json
import struct
import sys

# Field kinds: i int32, d double, s string, 4d four doubles,
# pts int32 count + that many doubles, ctab colour table entries.
_IMAGE = [("path", "s"), ("rect1", "4d"), ("rect2", "4d"), ("rotation", "i")]
_LINE = [("x0", "d"), ("y0", "d"), ("x1", "d"), ("y1", "d"), ("tint", "d"), ("width", "d")]
_RECT = [("x0", "d"), ("y0", "d"), ("x1", "d"), ("y1", "d"), ("tint", "d")]
_OUTLINE = [("x", "d"), ("y", "d"), ("diameter", "d"), ("tint", "d"), ("width", "d")]
_CIRCLE = [("x", "d"), ("y", "d"), ("diameter", "d"), ("tint", "d")]
_SHORT_TEXT = [("font", "s"), ("size", "d"), ("x", "d"), ("y", "d"), ("text", "s")]
_TEXT = _SHORT_TEXT + [("box", "4d"), ("mode", "i")]
_PATH = [("mode", "i"), ("tint", "d"), ("width", "d"), ("points", "pts")]
_C = [("colour", "i")]
_STR = [("text", "s")]
_FANOUT = [("value", "d"), ("extra", "d")]

LAYOUT = {
    0: [("width", "d"), ("height", "d"), ("resolution", "d"), ("ruling", "d"),
        ("i1", "i"), ("i2", "i")],
    1: [],
    2: _IMAGE, 10: _IMAGE, 16: _IMAGE + _C, 23: _IMAGE + _C,
    3: _LINE, 17: _LINE + _C,
    4: _RECT, 18: _RECT + _C,
    8: _OUTLINE, 20: _OUTLINE + _C,
    5: _CIRCLE, 19: _CIRCLE + _C, 26: _CIRCLE,
    6: _SHORT_TEXT, 22: _SHORT_TEXT + _C,
    24: _TEXT, 25: _TEXT + _C,
    11: _PATH, 21: _PATH + _C,
    7: [("drive", "s"), ("name", "s")],
    9: _STR, 12: _STR, 13: _STR, 29: _STR, 31: _STR, 32: _STR,
    37: _STR, 41: _STR, 43: _STR, 44: _STR,
    14: [], 15: [], 35: [],
    27: [("value", "d")], 34: [("value", "d")],
    40: [("value", "i")], 47: [("value", "i")], 65: [("value", "i")],
    33: [("slot", "i"), ("value", "i")],
    46: [("stored", "s"), ("replacement", "s")],
    66: [("a", "s"), ("b", "s")],
    49: _FANOUT, 50: _FANOUT, 51: _FANOUT, 52: _FANOUT,
    67: [("entries", "ctab")],
}

MAGIC = b"ZMEW"
MAC_MAGIC = b"ZMEM"


class PlyError(Exception):
    """A file that does not follow the PLY layout; offset is where it broke."""

    def __init__(self, message, offset):
        super().__init__("%s at offset %d" % (message, offset))
        self.offset = offset


def has_check_word(version):
    return (version & 0xFFFF) >= 1296


# ---------------------------------------------------------------- encoding

def i32(v):
    return struct.pack("<i", v)


def f64(v):
    return struct.pack("<d", v)


def pstr(b, count=None):
    """A string field; count overrides the byte count (hostile files)."""
    return i32(len(b) if count is None else count) + b


def _default(kind):
    return {"i": 0, "d": 0.0, "s": b"", "4d": [0.0] * 4, "pts": [], "ctab": []}[kind]


def encode_record(rec):
    """One record to bytes.

    {"raw": b"..."} is copied as is.  "payload": bytes replaces the fields
    (any type, also unknown ones).  Missing fields are zero / empty.  "n"
    overrides the count of a point list or colour table.
    """
    if "raw" in rec:
        return rec["raw"]
    t = rec["type"]
    out = [i32(t)]
    if "payload" in rec:
        out.append(rec["payload"])
        return b"".join(out)
    if t not in LAYOUT:
        raise ValueError("record type %d has no layout; give a payload" % t)
    for name, kind in LAYOUT[t]:
        v = rec.get(name, _default(kind))
        if kind == "i":
            out.append(i32(v))
        elif kind == "d":
            out.append(f64(v))
        elif kind == "s":
            out.append(pstr(v))
        elif kind == "4d":
            if len(v) != 4:
                raise ValueError("%s needs 4 doubles" % name)
            out.append(struct.pack("<4d", *v))
        elif kind == "pts":
            out.append(i32(rec.get("n", len(v))))
            out.append(struct.pack("<%dd" % len(v), *v))
        elif kind == "ctab":
            out.append(i32(rec.get("n", len(v))))
            for cname, vals in v:
                out.append(pstr(cname))
                out.append(struct.pack("<4i", *vals))
    return b"".join(out)


def encode_header(header):
    """header: {"magic": 4 bytes, "version": int, "check": int or None}."""
    magic = header.get("magic", MAGIC)
    if len(magic) != 4:
        raise ValueError("magic must be 4 bytes")
    out = magic + i32(header["version"])
    if header.get("check") is not None:
        out += i32(header["check"])
    return out


def encode(header, records):
    return encode_header(header) + b"".join(encode_record(r) for r in records)


# ---------------------------------------------------------------- decoding

class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n, what):
        if n > self.left():
            raise PlyError("truncated %s (%d bytes needed, %d left)" % (what, n, self.left()),
                           self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self, what):
        return struct.unpack("<i", self.take(4, what))[0]

    def f64(self, what):
        return struct.unpack("<d", self.take(8, what))[0]

    def count(self, what, unit):
        at = self.pos
        n = self.i32(what + " count")
        if n < 0:
            raise PlyError("negative %s count %d" % (what, n), at)
        if n * unit > self.left():
            raise PlyError("%s count %d larger than the file" % (what, n), at)
        return n

    def string(self, what):
        n = self.count(what, 1)
        return self.take(n, what)


def decode_header(r):
    magic = r.take(4, "magic")
    version = r.i32("version word")
    check = r.i32("check word") if has_check_word(version) else None
    return {"magic": magic, "version": version, "check": check}


def decode_record(r):
    at = r.pos
    t = r.i32("record type")
    if t not in LAYOUT:
        raise PlyError("unknown record type %d" % t, at)
    rec = {"type": t}
    for name, kind in LAYOUT[t]:
        what = "%s of record %d" % (name, t)
        if kind == "i":
            rec[name] = r.i32(what)
        elif kind == "d":
            rec[name] = r.f64(what)
        elif kind == "s":
            rec[name] = r.string(what)
        elif kind == "4d":
            rec[name] = list(struct.unpack("<4d", r.take(32, what)))
        elif kind == "pts":
            n = r.count(what, 8)
            rec[name] = list(struct.unpack("<%dd" % n, r.take(8 * n, what)))
        elif kind == "ctab":
            n = r.count(what, 20)
            entries = []
            for _ in range(n):
                cname = r.string(what + " name")
                vals = list(struct.unpack("<4i", r.take(16, what + " values")))
                entries.append([cname, vals])
            rec[name] = entries
    return rec


def decode(data):
    """bytes -> (header, records).  Raises PlyError on anything malformed."""
    r = _Reader(data)
    header = decode_header(r)
    records = []
    while r.left():
        records.append(decode_record(r))
    return header, records


# ---------------------------------------------------------------- JSON form

def _to_json(v):
    if isinstance(v, bytes):
        return v.decode("latin-1")
    if isinstance(v, list):
        return [_to_json(x) for x in v]
    if isinstance(v, dict):
        return {k: _to_json(x) for k, x in v.items()}
    return v


def to_json(header, records):
    return {"header": _to_json(header), "records": _to_json(records)}


def _bytes(v):
    return v.encode("latin-1") if isinstance(v, str) else v


def from_json(obj):
    h = dict(obj["header"])
    h["magic"] = _bytes(h["magic"])
    records = []
    for rec in obj["records"]:
        rec = dict(rec)
        if "raw" in rec:
            rec["raw"] = _bytes(rec["raw"])
        elif "payload" in rec:
            rec["payload"] = _bytes(rec["payload"])
        else:
            for name, kind in LAYOUT.get(rec["type"], []):
                if name in rec and kind == "s":
                    rec[name] = _bytes(rec[name])
                elif name in rec and kind == "ctab":
                    rec[name] = [[_bytes(n), v] for n, v in rec[name]]
        records.append(rec)
    return h, records


def main(argv):
    if len(argv) == 3 and argv[1] == "decode":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            header, records = decode(data)
        except PlyError as e:
            print("error: %s" % e, file=sys.stderr)
            return 1
        json.dump(to_json(header, records), sys.stdout, indent=1)
        print()
        return 0
    if len(argv) == 4 and argv[1] == "encode":
        with open(argv[2]) as f:
            header, records = from_json(json.load(f))
        with open(argv[3], "wb") as f:
            f.write(encode(header, records))
        return 0
    print(__doc__.strip().split("Command line:")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
