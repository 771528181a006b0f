#!/usr/bin/env python3
"""Golden outputs of the Mersenne Twister with the 69069 seeding, from Python's own MT19937.

The state is filled as the generator documents it (state[0] = seed | 1, each next word the
previous one times 69069 modulo 2**32) and handed to Python's `random` module with the index
at 624, so that the first output regenerates the whole state with the standard recurrence.
Writes lines "seed index value" (index 0 is the first output) to the given file, or prints
them.
"""
import random
import sys

SEEDS = [0, 1, 5489, 0x12345678, 0xFFFFFFFF, 1700000000]
INDEXES = list(range(0, 12)) + list(range(620, 630)) + list(range(1244, 1252)) + [1999, 4999]


def seeded_state(seed):
    x = (seed | 1) & 0xFFFFFFFF
    words = [x]
    for _ in range(623):
        x = (x * 69069) & 0xFFFFFFFF
        words.append(x)
    return words


def outputs(seed, count):
    gen = random.Random()
    gen.setstate((3, tuple(seeded_state(seed)) + (624,), None))
    return [gen.getrandbits(32) for _ in range(count)]


def main():
    lines = []
    for seed in SEEDS:
        values = outputs(seed, max(INDEXES) + 1)
        lines += ["%d %d %d" % (seed, i, values[i]) for i in INDEXES]
    text = "\n".join(lines) + "\n"
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
