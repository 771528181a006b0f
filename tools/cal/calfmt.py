#!/usr/bin/env python3
"""Reader and writer of calibration curve files (.cal), written from the format description.

Layout, little-endian: magic "ZM CALIBRATE" (12 bytes, no NUL); int32 0; name (64 bytes,
NUL-terminated); description (128 bytes, NUL-terminated); int32 colour space (0, 1, 2);
24 zero bytes; int32 body length L; body of L bytes: int32 channel count C, int32 point count
N, int32 measurement type, int32 second setting, 12 x int32 (percent - 100 per channel, 0 past
C), N doubles of nominal percentages, then per channel N doubles of measured percentages.
L = 64 + (C + 1) * N * 8.

  calfmt.py dump FILE          prints the fields as JSON (exit 1 when the file is refused)
  calfmt.py check FILE JSON    compares the fields named in JSON with the file's (exit 1 on a
                               difference or a refused file)
  calfmt.py make FILE JSON     writes a file from fields given as JSON
"""
import json
import struct
import sys

MAGIC = b"ZM CALIBRATE"


def parse(data):
    if len(data) < 240 or data[:12] != MAGIC:
        raise ValueError("no calibration file")
    (zero,) = struct.unpack_from("<i", data, 12)
    name = data[16:80].split(b"\0", 1)[0].decode("latin-1")
    description = data[80:208].split(b"\0", 1)[0].decode("latin-1")
    (space,) = struct.unpack_from("<i", data, 208)
    if zero != 0 or space not in (0, 1, 2):
        raise ValueError("bad header")
    if any(data[212:236]):
        raise ValueError("reserved bytes not zero")
    (length,) = struct.unpack_from("<i", data, 236)
    if length < 64 or 240 + length > len(data):
        raise ValueError("bad body length")
    channels, points, mtype, setting = struct.unpack_from("<4i", data, 240)
    if not 1 <= channels <= 12 or points < 1 or length < 64 + (channels + 1) * points * 8:
        raise ValueError("bad counts")
    slots = struct.unpack_from("<12i", data, 256)
    if any(slots[channels:]):
        raise ValueError("percent slots past the channel count not zero")
    nominal = list(struct.unpack_from("<%dd" % points, data, 304))
    measured = []
    for c in range(channels):
        measured.append(list(struct.unpack_from("<%dd" % points, data, 304 + 8 * points * (c + 1))))
    return {
        "size": len(data),
        "length": length,
        "name": name,
        "description": description,
        "colorSpace": space,
        "channels": channels,
        "points": points,
        "measureType": mtype,
        "secondSetting": setting,
        "percent": [s + 100 for s in slots[:channels]],
        "nominal": nominal,
        "measured": measured,
    }


def build(f):
    channels = len(f["measured"])
    points = len(f["nominal"])
    length = 64 + (channels + 1) * points * 8
    head = MAGIC + struct.pack("<i", 0)
    head += f["name"].encode("latin-1")[:63].ljust(64, b"\0")
    head += f["description"].encode("latin-1")[:127].ljust(128, b"\0")
    head += struct.pack("<i", f["colorSpace"]) + bytes(24) + struct.pack("<i", length)
    slots = [p - 100 for p in f["percent"]] + [0] * (12 - channels)
    body = struct.pack("<4i", channels, points, f.get("measureType", 0), f.get("secondSetting", 0))
    body += struct.pack("<12i", *slots)
    body += struct.pack("<%dd" % points, *f["nominal"])
    for row in f["measured"]:
        body += struct.pack("<%dd" % points, *row)
    return head + body


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as fh:
            data = fh.read()
        try:
            print(json.dumps(parse(data)))
        except (ValueError, struct.error) as e:
            print("refused: %s" % e)
            return 1
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "check":
        with open(sys.argv[2], "rb") as fh:
            data = fh.read()
        try:
            fields = parse(data)
        except (ValueError, struct.error) as e:
            print("refused: %s" % e)
            return 1
        wrong = [(k, v, fields.get(k)) for k, v in json.loads(sys.argv[3]).items() if fields.get(k) != v]
        for key, want, got in wrong:
            print("%s: expected %r, file has %r" % (key, want, got))
        return 1 if wrong else 0
    if len(sys.argv) >= 4 and sys.argv[1] == "make":
        with open(sys.argv[2], "wb") as fh:
            fh.write(build(json.loads(sys.argv[3])))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
