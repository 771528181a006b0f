#!/usr/bin/env python3
"""An independent codec of the cassette list "Cassette.dat".

The file (little-endian): int32 version 1001, int32 record count, then per
record an int32 name length (0..255) and the name's bytes (no terminating
zero), int32 number, float64 width and float64 length (inches).

    cassette.py decode FILE
        prints "result R" (0 read whole; -2 version unreadable, -3 version not
        1001, -4 count unreadable or negative, -5 a record cut short or a name
        length outside 0..255), then one line per record read:
        "name<TAB>number<TAB>width<TAB>length", the reals as float.hex().
    cassette.py encode FILE RECORDS
        reads such record lines from the file RECORDS and writes FILE.
"""

import struct
import sys

VERSION = 1001
NAME_MAX = 255


def decode(data):
    """(result, records) with records as (name bytes, number, width, length)."""
    records = []
    if len(data) < 4:
        return -2, records
    (version,) = struct.unpack_from("<i", data, 0)
    if version != VERSION:
        return -3, records
    if len(data) < 8:
        return -4, records
    (count,) = struct.unpack_from("<i", data, 4)
    if count < 0:
        return -4, records
    at = 8
    for _ in range(count):
        if len(data) - at < 4:
            return -5, records
        (length,) = struct.unpack_from("<i", data, at)
        at += 4
        if length < 0 or length > NAME_MAX or len(data) - at < length + 20:
            return -5, records
        name = data[at:at + length]
        at += length
        number, width, height = struct.unpack_from("<idd", data, at)
        at += 20
        records.append((name, number, width, height))
    return 0, records


def encode(records):
    out = [struct.pack("<ii", VERSION, len(records))]
    for name, number, width, length in records:
        if len(name) > NAME_MAX:
            raise ValueError("name longer than %d bytes" % NAME_MAX)
        out.append(struct.pack("<i", len(name)) + name + struct.pack("<idd", number, width, length))
    return b"".join(out)


def main():
    if (len(sys.argv) != 3 or sys.argv[1] != "decode") and \
            (len(sys.argv) != 4 or sys.argv[1] != "encode"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "decode":
        with open(sys.argv[2], "rb") as f:
            result, records = decode(f.read())
        out = sys.stdout.buffer
        out.write(b"result %d\n" % result)
        for name, number, width, length in records:
            out.write(name + b"\t%d\t" % number + width.hex().encode() + b"\t" +
                      length.hex().encode() + b"\n")
        return 0
    records = []
    with open(sys.argv[3], "rb") as f:
        lines = f.read().split(b"\n")
    for line in lines:
        if not line:
            continue
        name, number, width, length = line.split(b"\t")
        records.append((name, int(number), float.fromhex(width.decode()),
                        float.fromhex(length.decode())))
    with open(sys.argv[2], "wb") as f:
        f.write(encode(records))
    return 0


if __name__ == "__main__":
    sys.exit(main())
