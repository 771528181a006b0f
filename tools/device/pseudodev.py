#!/usr/bin/env python3
"""Encoder and strict decoder of the pseudo-device file PseudoDev.~zm.

The file layout: little-endian signed 32-bit integers.  At offset 0 the version
(1001), at offset 4 the number of records that follow, then the records one
after another.  A record is three strings, the name, the device type and the
address, each an int32 byte count and that many bytes (no terminating zero; a
count of 0 or less means an empty string and no bytes follow), then the int32
kind (2 in a stored file).  A string holds at most 127 bytes.

Records are tuples (name, device_type, address, kind) with bytes strings.
"""

import struct

VERSION = 1001
STRING_MAX = 127


class FormatError(ValueError):
    pass


def encode(records, version=VERSION, count=None, raw_lengths=None):
    """The file bytes.  `count` overrides the record count; `raw_lengths`, a list
    of (record, field, length) triples, stores a length other than the true one."""
    out = struct.pack("<ii", version, len(records) if count is None else count)
    odd = {(r, f): n for r, f, n in (raw_lengths or [])}
    for r, (name, dtype, address, kind) in enumerate(records):
        for f, s in enumerate((name, dtype, address)):
            out += struct.pack("<i", odd.get((r, f), len(s))) + s
        out += struct.pack("<i", kind)
    return out


def decode(data):
    """(version, records) of a well-formed file; FormatError otherwise."""
    if len(data) < 8:
        raise FormatError("short header")
    version, count = struct.unpack_from("<ii", data, 0)
    if version != VERSION:
        raise FormatError("version %d" % version)
    if count < 0:
        raise FormatError("negative count")
    pos = 8
    records = []
    for _ in range(count):
        fields = []
        for _ in range(3):
            if pos + 4 > len(data):
                raise FormatError("record cut at %d" % pos)
            n, = struct.unpack_from("<i", data, pos)
            pos += 4
            if n <= 0:
                fields.append(b"")
                continue
            if n > STRING_MAX:
                raise FormatError("string of %d bytes" % n)
            if pos + n > len(data):
                raise FormatError("string beyond the end")
            fields.append(data[pos:pos + n])
            pos += n
        if pos + 4 > len(data):
            raise FormatError("kind cut")
        kind, = struct.unpack_from("<i", data, pos)
        pos += 4
        records.append((fields[0], fields[1], fields[2], kind))
    if pos != len(data):
        raise FormatError("%d bytes after the records" % (len(data) - pos))
    return version, records


def _selftest():
    recs = [(b"Proofer", b"Type A", b"10.0.0.1", 2), (b"\xe9", b"T", b"", 2)]
    data = encode(recs)
    assert data[:8] == struct.pack("<ii", 1001, 2)
    assert decode(data) == (1001, recs)
    for bad in (data[:7], encode(recs, version=1000), data[:-1], data + b"x",
                encode(recs, count=-1), encode([(b"x" * 128, b"", b"", 2)])):
        try:
            decode(bad)
        except FormatError:
            continue
        raise AssertionError("accepted %r" % bad[:16])
    assert decode(encode([(b"", b"", b"", 2)], raw_lengths=[(0, 0, -3)]))[1] == [(b"", b"", b"", 2)]


if __name__ == "__main__":
    _selftest()
    print("pseudodev selftest ok")
