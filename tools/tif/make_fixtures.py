#!/usr/bin/env python3
"""TIFF fixtures for the reader: a few good files and many hostile ones.

Every case is made here from the format text (tiffmt), with what the reader must do
with it:
    refused  Open fails
    read     Open succeeds and every row is delivered (compared when pixels are given)
    partial  Open succeeds, but not every row can be delivered

    make_fixtures.py --corpus DIR      write the cases as a seed corpus for the fuzzer
    make_fixtures.py --list            list the cases
"""

import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tiffmt as T  # noqa: E402
from tiffmt import Entry  # noqa: E402


class Case:
    def __init__(self, name, data, expect, pixels=None, info=None):
        self.name, self.data, self.expect = name, data, expect
        self.pixels = pixels  # expected packed rows of a "read" case
        self.info = info or {}  # expected image information (key: value)


def rand_bytes(rng, n):
    return bytes(rng.randrange(256) for _ in range(n))


def base_entries(width, height, spp=1, bps=1, photometric=0):
    return [Entry(T.IMAGE_WIDTH, T.LONG, [width]), Entry(T.IMAGE_LENGTH, T.LONG, [height]),
            Entry(T.BITS_PER_SAMPLE, T.SHORT, [bps] * spp), Entry(T.COMPRESSION, T.SHORT, [1]),
            Entry(T.PHOTOMETRIC, T.SHORT, [photometric]),
            Entry(T.SAMPLES_PER_PIXEL, T.SHORT, [spp])]


def replace(entries, tag, entry):
    return [e for e in entries if e.tag != tag] + ([entry] if entry else [])


def strips_file(width, height, pixels, rps, entries_edit=None, order="<", spp=1, bps=1,
                photometric=0, **kw):
    rb = T.row_bytes(width, spp, bps)
    chunks = [pixels[y * rb:min(y + rps, height) * rb] for y in range(0, height, rps)]
    entries = base_entries(width, height, spp, bps, photometric) + [
        Entry(T.ROWS_PER_STRIP, T.LONG, [rps]),
        Entry(T.STRIP_OFFSETS, T.LONG, ("chunks", "offsets")),
        Entry(T.STRIP_BYTE_COUNTS, T.LONG, ("chunks", "counts"))]
    if entries_edit:
        entries = entries_edit(entries)
    return T.build(entries, chunks, order, **kw)


def cases():
    rng = random.Random(1)
    out = []
    w, h = 40, 24
    bw = rand_bytes(rng, T.row_bytes(w, 1, 1) * h)
    rgb = rand_bytes(rng, T.row_bytes(w, 3, 8) * h)
    grey16 = rand_bytes(rng, T.row_bytes(w, 1, 16) * h)

    # Good files, also the seeds of the fuzzer.
    out.append(Case("good_bw_strips", T.image_file(w, h, bw, rps=7, xres=(2400, 1),
                                                   yres=(2400, 1), unit=2), "read", bw,
                    {"xResolution": 2400.0}))
    out.append(Case("good_bw_tiles_mm", T.image_file(w, h, bw, tile=(16, 16), order=">"),
                    "read", bw, {"tiled": 1, "tileWidth": 16}))
    out.append(Case("good_rgb_tiles", T.image_file(w, h, rgb, spp=3, bps=8, photometric=2,
                                                   tile=(32, 16)), "read", rgb))
    out.append(Case("good_grey16_mm_short_offsets",
                    T.image_file(w, h, grey16, bps=16, photometric=1, order=">", rps=5,
                                 short_offsets=True), "read", grey16))
    out.append(Case("good_one_strip_without_counts",
                    T.image_file(w, h, bw, counts=False), "read", bw))
    pal = [v * 257 for v in range(256)] * 3
    out.append(Case("good_palette", T.image_file(w, h, rgb[:w * h], bps=8, photometric=3,
                                                 colormap=pal, rps=8), "read", rgb[:w * h],
                    {"imageType": 2}))
    out.append(Case("good_ycbcr_as_rgb", T.image_file(w, h, rgb, spp=3, bps=8,
                                                      photometric=6), "read", rgb,
                    {"imageType": 1}))
    out.append(Case("cm_units", T.image_file(w, h, bw, xres=(1000, 1), yres=(300, 1),
                                             unit=3), "read", bw,
                    {"xResolution": 2540.0, "yResolution": 762.0}))
    out.append(Case("planar2_one_sample", T.image_file(
        w, h, bw, extra=[Entry(T.PLANAR_CONFIG, T.SHORT, [2])]), "read", bw))
    out.append(Case("rows_per_strip_0", T.image_file(
        w, h, bw, omit={T.ROWS_PER_STRIP}, extra=[Entry(T.ROWS_PER_STRIP, T.LONG, [0])]),
        "read", bw, {"rowsPerStrip": h}))
    out.append(Case("zero_denominators", T.image_file(w, h, bw, xres=(300, 0), yres=(0, 0)),
                    "read", bw, {"xResolution": 0.0, "yResolution": 0.0}))
    # A SHORT in a big-endian entry sits in the first two bytes of the value field.
    out.append(Case("mm_short_width", strips_file(
        w, h, bw, 8, order=">", entries_edit=lambda e: replace(
            e, T.IMAGE_WIDTH, Entry(T.IMAGE_WIDTH, T.SHORT, [w]))), "read", bw,
        {"width": w}))
    # Strip offsets win over tile offsets: the strips hold the image.
    tiles = T.cut_tiles(bw, w, h, 1, 1, 16, 16)
    both = strips_file(w, h, bw, h, entries_edit=lambda e: e + [
        Entry(T.TILE_WIDTH, T.LONG, [16]), Entry(T.TILE_LENGTH, T.LONG, [16]),
        Entry(T.TILE_OFFSETS, T.LONG, [8] * len(tiles)),
        Entry(T.TILE_BYTE_COUNTS, T.LONG, [1] * len(tiles))])
    out.append(Case("both_strip_and_tile_offsets", both, "read", bw, {"tiled": 0}))
    # One byte per tile row: odd but whole bytes.
    g8 = rand_bytes(rng, w * h)
    out.append(Case("tile_width_1_bytes", T.image_file(w, h, g8, bps=8, photometric=1,
                                                       tile=(1, 16)), "read", g8))

    # Hostile: header and directory.
    good = T.image_file(w, h, bw, rps=7)
    ifd = struct.unpack("<I", good[4:8])[0]
    out.append(Case("empty", b"", "refused"))
    out.append(Case("short_header", good[:5], "refused"))
    out.append(Case("bad_byte_order", b"IM" + good[2:], "refused"))
    out.append(Case("version_43", good[:2] + b"\x2b\x00" + good[4:], "refused"))
    out.append(Case("ifd_past_end", good[:4] + struct.pack("<I", len(good) + 100) + good[8:],
                    "refused"))
    out.append(Case("truncated_ifd", good[:ifd + 2 + 12 * 3], "refused"))
    out.append(Case("ifd_next_offset_cut", good[:-2], "refused"))
    n_entries = struct.unpack("<H", good[ifd:ifd + 2])[0]
    out.append(Case("ifd_count_huge", good[:ifd] + struct.pack("<H", 0xFFFF) + good[ifd + 2:],
                    "refused"))
    assert n_entries < 0xFFFF

    # Hostile: required values.
    def edited(tag, entry, **kw):
        return strips_file(w, h, bw, 8, entries_edit=lambda e: replace(e, tag, entry), **kw)

    out.append(Case("width_missing", edited(T.IMAGE_WIDTH, None), "refused"))
    out.append(Case("width_zero", edited(T.IMAGE_WIDTH, Entry(T.IMAGE_WIDTH, T.LONG, [0])),
                    "refused"))
    out.append(Case("width_float_type", edited(
        T.IMAGE_WIDTH, Entry(T.IMAGE_WIDTH, 11, [0], raw=struct.pack("<f", 40.0), count=1)),
        "refused"))
    out.append(Case("width_huge", edited(T.IMAGE_WIDTH,
                                         Entry(T.IMAGE_WIDTH, T.LONG, [0x7FFFFFFF])), "refused"))
    out.append(Case("height_beyond_int", edited(T.IMAGE_LENGTH,
                                                Entry(T.IMAGE_LENGTH, T.LONG, [0x80000000])),
                    "refused"))
    out.append(Case("bits_zero", edited(T.BITS_PER_SAMPLE,
                                        Entry(T.BITS_PER_SAMPLE, T.SHORT, [0])), "refused"))
    out.append(Case("bits_65", edited(T.BITS_PER_SAMPLE,
                                      Entry(T.BITS_PER_SAMPLE, T.SHORT, [65])), "refused"))
    out.append(Case("compression_7", edited(T.COMPRESSION, Entry(T.COMPRESSION, T.SHORT, [7])),
                    "refused"))
    out.append(Case("compression_huge", edited(
        T.COMPRESSION, Entry(T.COMPRESSION, T.LONG, [0xFFFFFFFF])), "refused"))
    out.append(Case("photometric_4", edited(T.PHOTOMETRIC, Entry(T.PHOTOMETRIC, T.SHORT, [4])),
                    "refused"))
    out.append(Case("photometric_8", edited(T.PHOTOMETRIC, Entry(T.PHOTOMETRIC, T.SHORT, [8])),
                    "refused"))
    out.append(Case("rgb_planar_2", T.image_file(
        w, h, rgb, spp=3, bps=8, photometric=2, extra=[Entry(T.PLANAR_CONFIG, T.SHORT, [2])]),
        "refused"))
    out.append(Case("rgb_without_bits", T.image_file(
        w, h, rgb, spp=3, bps=8, photometric=2, omit={T.BITS_PER_SAMPLE}), "refused"))
    out.append(Case("samples_zero", edited(T.SAMPLES_PER_PIXEL,
                                           Entry(T.SAMPLES_PER_PIXEL, T.SHORT, [0])), "refused"))

    # Hostile: strips.
    out.append(Case("strip_offsets_short", edited(
        T.STRIP_OFFSETS, Entry(T.STRIP_OFFSETS, T.LONG, [8, 48])), "refused"))
    out.append(Case("strip_counts_short", edited(
        T.STRIP_BYTE_COUNTS, Entry(T.STRIP_BYTE_COUNTS, T.LONG, [40, 40])), "refused"))
    out.append(Case("strip_offsets_count_huge", edited(
        T.STRIP_OFFSETS, Entry(T.STRIP_OFFSETS, T.LONG, [8], count=0x40000000,
                               raw=struct.pack("<II", 8, 8))), "refused"))
    out.append(Case("strip_offsets_past_end", edited(
        T.STRIP_OFFSETS, Entry(T.STRIP_OFFSETS, T.LONG, [0x7FFFFF00, 48, 88])), "refused"))
    out.append(Case("strip_counts_beyond_file", edited(
        T.STRIP_BYTE_COUNTS, Entry(T.STRIP_BYTE_COUNTS, T.LONG, [40, 40, 0x10000])), "partial"))
    out.append(Case("strip_count_zero_type", edited(
        T.STRIP_OFFSETS, Entry(T.STRIP_OFFSETS, T.RATIONAL, [(8, 1)] * 3)), "refused"))
    out.append(Case("no_offsets_at_all", edited(T.STRIP_OFFSETS, None), "refused"))
    one = T.image_file(w, h, bw, counts=False)
    one_ifd = struct.unpack("<I", one[4:8])[0]
    t = T.Tiff(one)
    at = one_ifd + 2 + 12 * [f.tag for f in t.fields].index(T.STRIP_OFFSETS) + 8
    out.append(Case("one_strip_no_counts_past_end",
                    one[:at] + struct.pack("<I", len(one) + 1) + one[at + 4:], "refused"))
    out.append(Case("many_strips_height_huge", edited(
        T.IMAGE_LENGTH, Entry(T.IMAGE_LENGTH, T.LONG, [0x40000000])), "refused"))

    # Hostile: tiles.
    def tiled(edit, width=w, height=h, pixels=bw, bps=1, tile=(16, 16)):
        data = T.image_file(width, height, pixels, bps=bps, tile=tile)
        tf = T.Tiff(data)
        entries = [Entry(f.tag, f.type, f.values) for f in tf.fields if f.tag not in
                   (T.TILE_OFFSETS, T.TILE_BYTE_COUNTS)]
        chunks = T.cut_tiles(pixels, width, height, 1, bps, *tile)
        entries += [Entry(T.TILE_OFFSETS, T.LONG, ("chunks", "offsets")),
                    Entry(T.TILE_BYTE_COUNTS, T.LONG, ("chunks", "counts"))]
        return T.build(edit(entries), chunks)

    out.append(Case("tile_offsets_short", tiled(lambda e: replace(
        e, T.TILE_OFFSETS, Entry(T.TILE_OFFSETS, T.LONG, [8, 40]))), "refused"))
    out.append(Case("tile_counts_missing", tiled(lambda e: replace(e, T.TILE_BYTE_COUNTS,
                                                                   None)), "refused"))
    out.append(Case("tile_width_missing", tiled(lambda e: replace(e, T.TILE_WIDTH, None)),
                    "refused"))
    out.append(Case("tile_length_zero", tiled(lambda e: replace(
        e, T.TILE_LENGTH, Entry(T.TILE_LENGTH, T.LONG, [0]))), "refused"))
    out.append(Case("tile_width_1_bit", tiled(lambda e: replace(
        e, T.TILE_WIDTH, Entry(T.TILE_WIDTH, T.LONG, [1]))), "refused"))
    out.append(Case("tile_huge", tiled(lambda e: replace(replace(
        e, T.TILE_WIDTH, Entry(T.TILE_WIDTH, T.LONG, [1 << 20])),
        T.TILE_LENGTH, Entry(T.TILE_LENGTH, T.LONG, [1 << 20]))), "refused"))
    out.append(Case("tile_offsets_past_end", tiled(lambda e: replace(
        e, T.TILE_OFFSETS, Entry(T.TILE_OFFSETS, T.LONG, [0x7FFFFF00] * 6))), "refused"))
    out.append(Case("tile_length_longer_than_image", tiled(
        lambda e: e, tile=(16, 64)), "read", bw))

    # Hostile: out-of-line values.
    out.append(Case("colormap_past_end", T.build(
        base_entries(w, h, 1, 8, 3) + [
            Entry(T.ROWS_PER_STRIP, T.LONG, [h]),
            Entry(T.STRIP_OFFSETS, T.LONG, ("chunks", "offsets")),
            Entry(T.STRIP_BYTE_COUNTS, T.LONG, ("chunks", "counts")),
            Entry(T.COLOR_MAP, T.SHORT, [0], count=768, raw=struct.pack("<I", 0x7FFFFFF0))],
        [g8]), "read", g8))
    out.append(Case("rational_past_end", T.image_file(
        w, h, bw, extra=[Entry(T.X_RESOLUTION, T.RATIONAL, [0], count=1,
                               raw=struct.pack("<I", 0x7FFFFFF0))]), "read", bw,
        {"xResolution": 0.0}))
    out.append(Case("bits_array_past_end", T.image_file(
        w, h, rgb, spp=3, bps=8, photometric=2, omit={T.BITS_PER_SAMPLE},
        extra=[Entry(T.BITS_PER_SAMPLE, T.SHORT, [0], count=3,
                     raw=struct.pack("<I", 0x7FFFFFF0))]), "refused"))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus")
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    if a.list:
        for c in cases():
            print(f"{c.name:40s} {c.expect:8s} {len(c.data)}")
    if a.corpus:
        os.makedirs(a.corpus, exist_ok=True)
        for c in cases():
            with open(os.path.join(a.corpus, c.name + ".tif"), "wb") as f:
                f.write(c.data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
