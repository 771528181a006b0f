#!/usr/bin/env python3
"""Encoder and strict decoder of the Varnhold packet.

Every packet is 1092 bytes, the same layout in both directions:

    offset  size  field
    0       4     type      uint32, little-endian
    4       4     code      uint32, little-endian
    8       20    program   text
    28      20    userName  text
    48      20    target    text
    68      1024  text      text

Texts are zero-terminated and zero-padded: at most 19 characters in the 20-byte
fields and 1023 in `text`.  Every byte a packet does not set is 0.

Packets (type, code):
    (4, 13)  client: hello, userName = the login user name
    (1, 20)  server: login request
    (1, 21)  client: login, program = "Tovrane", userName = the login user name
    (2, 37)  client: log text; program = the program word of the login (empty
             before it), userName and target = the login name, text
    (2, 36)  server: command, text = blank-separated words; program and
             userName name the requester
    (2, 36)  client: reply to "hold_check"; program = the request's program,
             userName = the login name, target = the request's userName,
             text = "hold_complete"
    (2, 34)  client: logout; program, userName
    (3, 40)  server: shutting down
    (3, 41)  server: the login name is already in use
"""

import struct

SIZE = 1092
FIELDS = (("program", 8, 20), ("userName", 28, 20), ("target", 48, 20), ("text", 68, 1024))

HELLO = (4, 13)
LOGIN_REQUEST = (1, 20)
LOGIN = (1, 21)
LOG = (2, 37)
COMMAND = (2, 36)
LOGOUT = (2, 34)
SERVER_SHUTDOWN = (3, 40)
NAME_IN_USE = (3, 41)


class FormatError(ValueError):
    pass


def encode(type_, code, program=b"", userName=b"", target=b"", text=b""):
    out = bytearray(SIZE)
    struct.pack_into("<II", out, 0, type_, code)
    values = {"program": program, "userName": userName, "target": target, "text": text}
    for name, offset, size in FIELDS:
        value = values[name][:size - 1]
        out[offset:offset + len(value)] = value
    return bytes(out)


def decode(data):
    """A dict of the packet's fields.  FormatError unless `data` is a well-formed
    packet: 1092 bytes, every text terminated and nothing but zeros after it."""
    if len(data) != SIZE:
        raise FormatError("a packet has %d bytes, not %d" % (len(data), SIZE))
    type_, code = struct.unpack_from("<II", data, 0)
    packet = {"type": type_, "code": code}
    for name, offset, size in FIELDS:
        field = data[offset:offset + size]
        end = field.find(b"\0")
        if end < 0:
            raise FormatError("%s is not terminated" % name)
        if field[end:] != bytes(size - end):
            raise FormatError("%s has bytes after its terminating zero" % name)
        packet[name] = field[:end]
    return packet
