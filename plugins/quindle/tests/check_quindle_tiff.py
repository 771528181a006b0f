#!/usr/bin/env python3
"""Compares the pixels of a 1-bit TIFF with the rows it should hold, through Pillow.

    check_quindle_tiff.py TIFF ROWS WIDTH HEIGHT

ROWS holds HEIGHT rows of (WIDTH + 7) // 8 bytes, most significant bit first, a set bit
being ink. The TIFF must be 1-bit WhiteIsZero, so that ink reads as black (0) in Pillow.
Exit 0 when every pixel matches, 1 with the first difference otherwise.
"""

import sys

from PIL import Image


def main():
    path, rows_path, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(rows_path, "rb") as f:
        rows = f.read()
    row_bytes = (width + 7) // 8
    if len(rows) != row_bytes * height:
        print("rows file has %d bytes, want %d" % (len(rows), row_bytes * height))
        return 1
    img = Image.open(path)
    if img.mode != "1" or img.size != (width, height):
        print("mode %s size %s, want 1 and %s" % (img.mode, img.size, (width, height)))
        return 1
    if img.tag_v2.get(262) != 0:
        print("photometric %s, want 0" % img.tag_v2.get(262))
        return 1
    pixels = img.load()
    for y in range(height):
        for x in range(width):
            ink = (rows[y * row_bytes + x // 8] >> (7 - x % 8)) & 1
            if (pixels[x, y] == 0) != bool(ink):
                print("pixel %d,%d is %d, ink %d" % (x, y, pixels[x, y], ink))
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
