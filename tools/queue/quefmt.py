#!/usr/bin/env python3
"""Encoder and strict decoder of the queue folder's files que.fat and quedev.ctl2.

que.fat, little-endian unsigned 32-bit words:
  offset 0   format mark 0x10000000 (bit 28 set)
  offset 4   number of active entries A
  offset 8   number of held entries H
  offset 12  length C of the current job entry (0 when none)
  offset 16  A records {uint32 length; that many bytes}, then H records of the same form,
             then the C bytes of the current entry.  No terminators.
A file whose first word lacks bit 28 is of the older format: that word is the active
count, H and C follow, and no entry carries a state character.

Each entry is a state character ('0' waiting, '5' priority, '4' output and stop,
'3' found again, '1' done, '2' failed) and the job's file name (or a full path).

quedev.ctl2, little-endian:
  offset 0   version 1002
  offset 4   number of records N
  offset 8   N records {uint32 job name length; job name; uint32 device name length;
             device name; uint32 flags}.  Names at most 127 bytes, no terminators.
Flag bit 0: stop polling after the job; bit 1: the file arrived read-only.

Entries and names are bytes strings.
"""

import struct

MARK = 0x10000000
QUEDEV_VERSION = 1002
NAME_MAX = 127
ENTRY_MAX = 4096
FLAG_STOP_AFTER = 1
FLAG_PRIORITY = 2


class FormatError(ValueError):
    pass


def encode_que_fat(active, held, current=b"", older=False):
    """The file bytes; `older` writes the older format (entries given without states)."""
    if older:
        out = struct.pack("<III", len(active), len(held), len(current))
    else:
        out = struct.pack("<IIII", MARK, len(active), len(held), len(current))
    for e in list(active) + list(held):
        out += struct.pack("<I", len(e)) + e
    return out + current


def decode_que_fat(data):
    """(older, active, held, current) of a whole file; FormatError otherwise.  Entries of
    the older format are returned as stored (without a state character)."""
    if len(data) < 4:
        raise FormatError("no first word")
    first, = struct.unpack_from("<I", data, 0)
    older = not (first & MARK)
    pos = 4 if older else 8
    if len(data) < pos + 8:
        raise FormatError("short header")
    if older:
        a = first
        h, c = struct.unpack_from("<II", data, 4)
    else:
        a, h, c = struct.unpack_from("<III", data, 4)
    pos += 8
    lists = []
    for count in (a, h):
        entries = []
        for _ in range(count):
            if pos + 4 > len(data):
                raise FormatError("entry length cut at %d" % pos)
            n, = struct.unpack_from("<I", data, pos)
            pos += 4
            if n > ENTRY_MAX or pos + n > len(data):
                raise FormatError("entry of %d bytes at %d" % (n, pos))
            entries.append(data[pos:pos + n])
            pos += n
        lists.append(entries)
    if c > ENTRY_MAX or pos + c != len(data):
        raise FormatError("current entry of %d bytes, %d left" % (c, len(data) - pos))
    return older, lists[0], lists[1], data[pos:pos + c]


def encode_quedev(records, version=QUEDEV_VERSION):
    """records: (job name, device name, flags) triples."""
    out = struct.pack("<II", version, len(records))
    for job, device, flags in records:
        out += struct.pack("<I", len(job)) + job + struct.pack("<I", len(device)) + device
        out += struct.pack("<I", flags)
    return out


def decode_quedev(data):
    """The records of a whole file; FormatError otherwise."""
    if len(data) < 8:
        raise FormatError("short header")
    version, n = struct.unpack_from("<II", data, 0)
    if version != QUEDEV_VERSION:
        raise FormatError("version %d" % version)
    pos = 8
    records = []
    for _ in range(n):
        names = []
        for _ in range(2):
            if pos + 4 > len(data):
                raise FormatError("name length cut at %d" % pos)
            k, = struct.unpack_from("<I", data, pos)
            pos += 4
            if k > NAME_MAX or pos + k > len(data):
                raise FormatError("name of %d bytes at %d" % (k, pos))
            names.append(data[pos:pos + k])
            pos += k
        if pos + 4 > len(data):
            raise FormatError("flags cut at %d" % pos)
        flags, = struct.unpack_from("<I", data, pos)
        pos += 4
        records.append((names[0], names[1], flags))
    if pos != len(data):
        raise FormatError("%d bytes after the records" % (len(data) - pos))
    return records
