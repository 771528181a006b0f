#!/usr/bin/env python3
"""Checks the kavrosen colour table file and the library's exports on their own terms.

The table: 196,608 bytes, 65,536 R, G, B entries indexed c << 12 | m << 8 | y << 4 | k by
4-bit ink levels; the measured rows exactly; no ink is 240; the Rec. 601 lightness never
grows when one ink grows by a level. The library: it exports exactly the three conversion
functions.
"""

import argparse
import shutil
import subprocess
import sys

TELLING_ROWS = {
    (0, 0, 0, 0): (240, 240, 240),
    (15, 0, 0, 0): (15, 155, 189),
    (0, 15, 0, 0): (233, 6, 128),
    (0, 0, 15, 0): (240, 239, 14),
    (0, 0, 0, 15): (14, 14, 14),
    (15, 15, 0, 0): (29, 9, 121),
    (0, 15, 15, 0): (240, 13, 8),
    (15, 0, 15, 0): (14, 136, 57),
    (8, 0, 0, 0): (120, 195, 214),
    (0, 0, 0, 8): (120, 120, 120),
    (15, 15, 15, 15): (0, 0, 0),
}
EXPORTS = {"CmykToRgb", "CmykPixelToRgb", "CmykBufferToRgb"}


def rgb_at(table, c, m, y, k):
    i = 3 * ((c << 12) | (m << 8) | (y << 4) | k)
    return table[i], table[i + 1], table[i + 2]


def check_table(table):
    failures = []
    if len(table) != 196608:
        return ["table is %d bytes, not 196608" % len(table)]
    for levels, want in TELLING_ROWS.items():
        got = rgb_at(table, *levels)
        if got != want:
            failures.append("entry %s is %s, not %s" % (levels, got, want))
    luma = [299 * table[i] + 587 * table[i + 1] + 114 * table[i + 2]
            for i in range(0, len(table), 3)]
    for index in range(65536):
        for shift in (12, 8, 4, 0):
            if (index >> shift) & 15 < 15 and luma[index + (1 << shift)] > luma[index]:
                failures.append("entry %#06x is lighter with one more level of ink %s" %
                                (index, "CMYK"[(12 - shift) // 4]))
    return failures


def check_exports(library):
    nm = shutil.which("nm")
    if not nm:
        print("nm not found: exports not checked")
        return []
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    functions = {line.split()[-1] for line in out.splitlines()
                 if len(line.split()) == 3 and line.split()[1] in "TtWiI"}
    functions = {f for f in functions if not f.startswith(("_init", "_fini", "__asan", "__ubsan",
                                                             "__sanitizer", "__odr_asan"))}
    if functions != EXPORTS:
        return ["library exports %s, not %s" % (sorted(functions), sorted(EXPORTS))]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--library")
    args = parser.parse_args()
    with open(args.table, "rb") as f:
        failures = check_table(f.read())
    if args.library:
        failures += check_exports(args.library)
    for failure in failures[:20]:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("colour table and exports are as documented")


if __name__ == "__main__":
    main()
