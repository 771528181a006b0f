#!/usr/bin/env python3
"""Checks the kavrosen colour table file on its own terms.

The table: 196,608 bytes, 65,536 R, G, B entries indexed c << 12 | m << 8 | y << 4 | k by
4-bit ink levels; the measured rows exactly; no ink is 240; the Rec. 601 lightness never
grows when one ink grows by a level.
"""

import argparse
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    args = parser.parse_args()
    with open(args.table, "rb") as f:
        failures = check_table(f.read())
    for failure in failures[:20]:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("colour table is as documented")


if __name__ == "__main__":
    main()
