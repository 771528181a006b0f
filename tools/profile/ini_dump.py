#!/usr/bin/env python3
"""Reads a Windows profile file with Python's configparser and prints what it read.

    ini_dump.py FILE

Prints, in file order, one line "[name]" per section followed by one line
"key<TAB>value" per key.  Keys keep
their spelling (no lower-casing), values are taken as they stand (no
interpolation), and duplicate sections or keys are allowed (strict off), as the
profile functions allow them.  The bytes are read as Latin-1, so any 8-bit text
comes through.  Exit 1 when configparser cannot read the file.
"""

import configparser
import sys


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    parser = configparser.ConfigParser(strict=False, interpolation=None,
                                       delimiters=("=",), comment_prefixes=(";",),
                                       inline_comment_prefixes=None,
                                       empty_lines_in_values=False)
    parser.optionxform = str
    try:
        with open(sys.argv[1], encoding="latin-1", newline="") as f:
            parser.read_file(f)
    except configparser.Error as e:
        print("configparser: %s" % e, file=sys.stderr)
        return 1
    out = sys.stdout.buffer
    for name in parser.sections():
        out.write(b"[" + name.encode("latin-1") + b"]\n")
        for key, value in parser.items(name, raw=True):
            out.write(key.encode("latin-1") + b"\t" + value.encode("latin-1") + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
