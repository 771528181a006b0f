#!/usr/bin/env python3
"""Makes the colour table of kavrosen: 16 x 16 x 16 x 16 RGB triples, 196,608 bytes.

Entry i is the ink combination with the 4-bit levels c = i >> 12, m = (i >> 8) & 15,
y = (i >> 4) & 15 and k = i & 15, stored as R, G, B on a scale where paper is 240 (the
converter adds a correction of up to 15 from a second entry).

The model is a Neugebauer mixture of 16 primaries with Demichel weights. Nine primaries are
the measured solids of the press (paper, the four inks, the three two-colour overprints of
C, M and Y, and the four-colour black); the other seven are derived from them, each the
darkest of the products of one of its inks with the rest, so that a derived overprint is
never lighter in any channel than a combination it contains. Ink level l covers the fraction
(l / 15) ** g of the paper, with the exponent g fitted per ink and per channel so that the
half-tint rows of cyan and black come out exactly; magenta and yellow follow the black
curve.

Values are rounded to whole levels; where rounding alone would make an entry lighter than the
one with a level less of some ink, the channel rounded up most gives up a level. Every entry
is checked before the file is written: the measured rows come out exactly, no value exceeds
240, and the Rec. 601 lightness never increases when one ink grows by a level. (Single
channels cannot all fall: magenta overprinted with yellow is redder than magenta.)

Usage: make_table.py OUTPUT
"""

import itertools
import math
import os
import sys

PAPER = 240.0
INKS = "CMYK"

# Measured primaries (R, G, B) by the inks they hold.
MEASURED = {
    "": (240, 240, 240),
    "C": (15, 155, 189),
    "M": (233, 6, 128),
    "Y": (240, 239, 14),
    "K": (14, 14, 14),
    "CM": (29, 9, 121),
    "MY": (240, 13, 8),
    "CY": (14, 136, 57),
    "CMYK": (0, 0, 0),
}

# Measured half tints: (ink, level, R, G, B).
HALF_TINTS = (("C", 8, 120, 195, 214), ("K", 8, 120, 120, 120))

# Rows the table must hold exactly: (c, m, y, k) -> (R, G, B).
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


def combo_name(mask):
    return "".join(INKS[i] for i in range(4) if mask & (1 << i))


def primaries():
    """The 16 primaries by ink mask (bit 0 cyan ... bit 3 black)."""
    prim = {}
    for mask in sorted(range(16), key=lambda m: (bin(m).count("1"), m)):
        name = combo_name(mask)
        if name in MEASURED:
            prim[mask] = tuple(float(v) for v in MEASURED[name])
            continue
        # Derived: the darkest product of one ink with the rest of the combination.
        prim[mask] = tuple(
            min(prim[mask & ~(1 << i)][ch] * prim[1 << i][ch] / PAPER
                for i in range(4) if mask & (1 << i))
            for ch in range(3))
    return prim


def exponents(prim):
    """The coverage exponent per ink and channel."""
    gamma = {}
    for ink, level, *rgb in HALF_TINTS:
        solid = prim[1 << INKS.index(ink)]
        gamma[ink] = []
        for ch in range(3):
            coverage = (PAPER - rgb[ch]) / (PAPER - solid[ch])
            gamma[ink].append(math.log(coverage) / math.log(level / 15.0))
    gamma["M"] = list(gamma["K"])
    gamma["Y"] = list(gamma["K"])
    return [gamma[ink] for ink in INKS]


def make_table():
    prim = primaries()
    gamma = exponents(prim)
    # coverage[ink][ch][level]
    coverage = [[[(level / 15.0) ** gamma[i][ch] for level in range(16)] for ch in range(3)]
                for i in range(4)]
    exact = [0.0] * (65536 * 3)
    table = bytearray(65536 * 3)
    for index in range(65536):
        levels = ((index >> 12) & 15, (index >> 8) & 15, (index >> 4) & 15, index & 15)
        for ch in range(3):
            a = [coverage[i][ch][levels[i]] for i in range(4)]
            value = 0.0
            for mask in range(16):
                w = 1.0
                for i in range(4):
                    w *= a[i] if mask & (1 << i) else 1.0 - a[i]
                if w:
                    value += w * prim[mask][ch]
            exact[index * 3 + ch] = value
            table[index * 3 + ch] = min(240, max(0, int(math.floor(value + 0.5))))
    settle_rounding(table, exact)
    return table


def settle_rounding(table, exact):
    """Rounding each channel on its own can make an entry lighter than the one with one
    level less of an ink when the model darkens it only slightly. Walking from little ink to
    much, such an entry gives up a level in the channel that was rounded up most."""
    order = sorted(range(65536), key=lambda i: (sum((i >> s) & 15 for s in (12, 8, 4, 0)), i))
    for index in order:
        allowed = None
        for shift in (12, 8, 4, 0):
            if (index >> shift) & 15:
                l = luma(table[(index - (1 << shift)) * 3:(index - (1 << shift)) * 3 + 3])
                allowed = l if allowed is None else min(allowed, l)
        if allowed is None:
            continue
        at = index * 3
        while luma(table[at:at + 3]) > allowed:
            ch = max((c for c in range(3) if table[at + c] > 0),
                     key=lambda c: table[at + c] - exact[at + c])
            table[at + ch] -= 1


def entry(table, c, m, y, k):
    i = (c << 12 | m << 8 | y << 4 | k) * 3
    return tuple(table[i:i + 3])


def luma(rgb):
    return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]


def check(table):
    problems = []
    if len(table) != 196608:
        problems.append("size %d" % len(table))
    for levels, rgb in TELLING_ROWS.items():
        if entry(table, *levels) != rgb:
            problems.append("row %s is %s, not %s" % (levels, entry(table, *levels), rgb))
    if max(table) > 240:
        problems.append("a value above 240")
    for levels in itertools.product(range(16), repeat=4):
        here = luma(entry(table, *levels))
        for axis in range(4):
            if levels[axis] == 15:
                continue
            more = list(levels)
            more[axis] += 1
            if luma(entry(table, *more)) > here:
                problems.append("lighter with more %s at %s" % (INKS[axis], levels))
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    table = make_table()
    problems = check(table)
    if problems:
        sys.exit("colour table rejected: " + "; ".join(problems[:10]))
    with open(sys.argv[1] + ".part", "wb") as out:
        out.write(table)
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()
