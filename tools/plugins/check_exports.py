#!/usr/bin/env python3
"""Checks that an output plug-in exports PLUGIN and nothing else.

    check_exports.py LIBRARY [EXPECTED_SYMBOL ...]

Reads the ELF64 file's dynamic symbol table (section type SHT_DYNSYM and its
string table) and lists the symbols it defines with global or weak binding.
Exit 0 when they are exactly the expected ones (default: PLUGIN), 1 otherwise.
"""

import struct
import sys

SHT_DYNSYM = 11
STB_GLOBAL, STB_WEAK = 1, 2


def defined_dynamic_symbols(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("not a little-endian ELF64 file")
    e_shoff, = struct.unpack_from("<Q", data, 0x28)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = []
    for i in range(e_shnum):
        (name, kind, flags, addr, offset, size, link, info, align,
         entsize) = struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize)
        sections.append((kind, offset, size, link, entsize))
    out = set()
    for kind, offset, size, link, entsize in sections:
        if kind != SHT_DYNSYM:
            continue
        str_offset = sections[link][1]
        for pos in range(offset, offset + size, entsize or 24):
            st_name, st_info, st_other, st_shndx, st_value, st_size = struct.unpack_from(
                "<IBBHQQ", data, pos)
            if st_shndx == 0 or (st_info >> 4) not in (STB_GLOBAL, STB_WEAK):
                continue
            end = data.index(b"\0", str_offset + st_name)
            out.add(data[str_offset + st_name:end].decode("latin-1"))
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    expected = set(argv[2:]) or {"PLUGIN"}
    found = defined_dynamic_symbols(data)
    if found != expected:
        print("%s exports %s, expected %s" % (argv[1], sorted(found), sorted(expected)))
        return 1
    print("%s exports %s" % (argv[1], sorted(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
