#!/usr/bin/env python3
"""TIFF files of the imaging library checked against independent readers and writers.

    check_tif.py --tool build/tools/tifconv --work DIR

1. Ours -> libtiff: every image kind in strips and tiles is written by the library;
   tiffinfo -D must print nothing but the directory, tiffdump must show the exact tag
   set, and tiffcp + tiffcmp must find no pixel difference from the same image written
   by the format module. The byte layout is checked with the format module, and Pillow
   reads the files too.
2. libtiff -> ours: tiffcp outputs in both byte orders, strip sizes and tile sizes, and
   tiffset variants, read back pixel-identical.
3. Turned reads against tiffcrop -R 90 and -R 270, on strip and tile files.
4. The fixtures of make_fixtures.py: hostile files refused, good ones read.
"""

import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_fixtures  # noqa: E402
import tiffmt as T  # noqa: E402

W, H = 150, 77  # ragged against every tile size used

# name, imageType, samples, bits, photometric
KINDS = [
    ("bw_white0", 0, 1, 1, 0),
    ("bw_black0", 16384, 1, 1, 1),
    ("grey8", 16384, 1, 8, 1),
    ("palette8", 2, 1, 8, 3),
    ("rgb", 1, 3, 8, 2),
    ("cmyk", 9, 4, 8, 5),
    ("grey16", 16384, 1, 16, 1),
]
STRIPS = [0, 1, 7, 64]
TILES = [32, 64, 128]

TAG_NAMES = {254: "SubFileType", 256: "ImageWidth", 257: "ImageLength", 258: "BitsPerSample",
             259: "Compression", 262: "Photometric", 270: "ImageDescription", 271: "Make",
             273: "StripOffsets", 277: "SamplesPerPixel", 278: "RowsPerStrip",
             279: "StripByteCounts", 282: "XResolution", 283: "YResolution",
             296: "ResolutionUnit", 320: "Colormap", 322: "TileWidth", 323: "TileLength",
             324: "TileOffsets", 325: "TileByteCounts", 32781: "ImageID"}


class Check:
    def __init__(self, tool, work):
        self.tool, self.work = tool, work
        self.failures = []
        self.count = 0

    def expect(self, cond, what):
        self.count += 1
        if not cond:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return cond

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, *args):
        return subprocess.run([str(a) for a in args], capture_output=True)

    def conv(self, *args):
        return self.run(self.tool, *args)


def palette_map(n):
    return [((i * 37) % 256, (i * 91 + 17) % 256, (255 - i) % 256) for i in range(n)]


def kind_pixels(rng, spp, bps):
    return bytes(rng.randrange(256) for _ in range(T.row_bytes(W, spp, bps) * H))


def ref_file(c, name, kind, pixels, extra=(), **kw):
    _, _, spp, bps, photometric = kind
    cmap = None
    if photometric == 3:
        m = palette_map(1 << bps)
        cmap = [r * 257 for r, _, _ in m] + [g * 257 for _, g, _ in m] + \
            [b * 257 for _, _, b in m]
    data = T.image_file(W, H, pixels, spp=spp, bps=bps, photometric=photometric,
                        colormap=cmap, extra=[T.Entry(T.NEW_SUBFILE_TYPE, T.LONG, [0])] + list(extra),
                        **kw)
    path = c.path(name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_ours(c, name, kind, raw_path, layout, extra=()):
    _, image_type, spp, bps, photometric = kind
    out = c.path(name)
    args = ["write", raw_path, out, "--width", W, "--height", H, "--spp", spp, "--bps", bps,
            "--type", image_type, "--xres", 2400, "--yres", 1200.5] + list(extra)
    if layout[0] == "strips":
        args += ["--rps", layout[1]]
    else:
        args += ["--tile", f"{layout[1]}x{layout[1]}"]
    if photometric == 3:
        pal = c.path(name + ".pal")
        with open(pal, "wb") as f:
            f.write(bytes(v for rgb in palette_map(1 << bps) for v in rgb))
        args += ["--palette", pal]
    r = c.conv(*args)
    c.expect(r.returncode == 0, f"{name}: tifconv write failed: {r.stderr.decode()}")
    return out


def expected_tags(kind, layout, user_tags):
    _, _, spp, bps, photometric = kind
    strips = layout[0] == "strips"
    rps = layout[1] or H
    count = -(-H // rps) if strips else -(-W // layout[1]) * -(-H // layout[1])
    tags = {254: ("LONG", 1), 256: ("LONG", 1), 257: ("LONG", 1),
            258: ("SHORT", spp), 259: ("SHORT", 1), 262: ("SHORT", 1), 277: ("SHORT", 1),
            282: ("RATIONAL", 1), 283: ("RATIONAL", 1), 296: ("SHORT", 1)}
    if strips:
        tags.update({273: ("LONG", count), 278: ("LONG", 1), 279: ("LONG", count)})
    else:
        tags.update({322: ("LONG", 1), 323: ("LONG", 1), 324: ("LONG", count),
                     325: ("LONG", count)})
    if photometric == 3:
        tags[320] = ("SHORT", 3 * (1 << bps))
    for tag, text in user_tags:
        tags[tag] = ("ASCII", len(text) + 1)
    return tags


def parse_tiffdump(text):
    """{tag: (type name, count, value text)} and the directory offset."""
    tags, ifd = {}, None
    for line in text.splitlines():
        m = re.match(r"Directory 0: offset (\d+)", line)
        if m:
            ifd = int(m.group(1))
        m = re.match(r"(?:\S+ \((\d+)\)|(\d+) \(0x[0-9a-f]+\)) (\w+) \(\d+\) (\d+)<(.*)>$",
                     line)
        if m:
            tags[int(m.group(1) or m.group(2))] = (m.group(3), int(m.group(4)), m.group(5))
    return tags, ifd


def check_layout(c, name, path, kind, layout, user_tags):
    """The byte layout of a file written by the library, from the format text."""
    _, _, spp, bps, photometric = kind
    data = open(path, "rb").read()
    t = T.Tiff(data)
    c.expect(data[:4] == b"II*\0", f"{name}: header")
    tags = [f.tag for f in t.fields]
    c.expect(tags == sorted(tags), f"{name}: entries not in ascending order")
    c.expect(t.next_ifd == 0, f"{name}: next directory")
    strips = layout[0] == "strips"
    offs = t.tags[T.STRIP_OFFSETS if strips else T.TILE_OFFSETS].values
    counts = t.tags[T.STRIP_BYTE_COUNTS if strips else T.TILE_BYTE_COUNTS].values
    pos = 8
    for o, n in zip(offs, counts):
        c.expect(o == pos, f"{name}: data not contiguous from 8 ({o} != {pos})")
        pos = o + n
    # Out-of-line values in their order, each at the end rounded up to 4.
    order = [tag for tag, text in user_tags if len(text) + 1 > 4]
    if spp >= 3:
        order.append(T.BITS_PER_SAMPLE)
    order += [T.X_RESOLUTION, T.Y_RESOLUTION]
    if len(offs) > 1:
        order += [T.STRIP_OFFSETS, T.STRIP_BYTE_COUNTS] if strips else \
            [T.TILE_OFFSETS, T.TILE_BYTE_COUNTS]
    if photometric == 3:
        order.append(T.COLOR_MAP)
    lying = sorted((f.value_offset, f.tag) for f in t.fields if f.value_offset is not None)
    c.expect([tag for _, tag in lying] == order,
             f"{name}: out-of-line order {[tag for _, tag in lying]} != {order}")
    for off, tag in lying:
        aligned = (pos + 3) & ~3
        c.expect(off == aligned, f"{name}: tag {tag} at {off}, expected {aligned}")
        c.expect(data[pos:aligned] == bytes(aligned - pos), f"{name}: padding not zero")
        f = t.tags[tag]
        pos = off + T.TYPE_SIZE[f.type] * f.count
    aligned = (pos + 3) & ~3
    c.expect(t.ifd_offset == aligned, f"{name}: directory at {t.ifd_offset}, expected {aligned}")
    c.expect(len(data) == t.ifd_offset + t.ifd_size, f"{name}: bytes after the directory")
    c.expect(t.value(T.X_RESOLUTION) == (2400, 1) and
             t.value(T.Y_RESOLUTION) == (1200500, 1000), f"{name}: resolutions")
    return t


def ours_to_libtiff(c, rng):
    print("== ours -> libtiff", flush=True)
    # ImageID (32781) is not known to libtiff, which warns about it: it is checked apart.
    user_tags = [(T.MAKE, "Tovrane maker"), (T.IMAGE_DESCRIPTION, "Cyan")]
    extra = ["--make", user_tags[0][1], "--desc", user_tags[1][1]]
    for kind in KINDS:
        kname, _, spp, bps, photometric = kind
        pixels = kind_pixels(rng, spp, bps)
        raw = c.path(kname + ".raw")
        open(raw, "wb").write(pixels)
        ref = ref_file(c, kname + ".ref.tif", kind, pixels, xres=(2400, 1),
                       yres=(1200500, 1000), unit=2,
                       extra=[T.Entry(tag, T.ASCII, text) for tag, text in user_tags])
        # tiffcmp compares pixels only when the tags agree: both sides are copied to
        # single-row strips.
        refcopy = c.path(kname + ".refcopy.tif")
        c.expect(c.run("tiffcp", "-c", "none", "-s", "-r", "1", ref, refcopy).returncode == 0,
                 f"{kname}: tiffcp of the reference")
        layouts = [("strips", r) for r in STRIPS] + [("tiles", t) for t in TILES]
        for layout in layouts:
            name = f"{kname}.{layout[0]}{layout[1]}"
            ours = write_ours(c, name + ".tif", kind, raw, layout, extra)
            if not os.path.exists(ours):
                continue
            r = c.run("tiffinfo", "-D", ours)
            c.expect(r.returncode == 0 and not r.stderr,
                     f"{name}: tiffinfo -D: {r.stderr.decode()}")
            r = c.run("tiffdump", ours)
            tags, _ = parse_tiffdump(r.stdout.decode())
            want = expected_tags(kind, layout, user_tags)
            got = {tag: (v[0], v[1]) for tag, v in tags.items()}
            c.expect(got == want, f"{name}: tiffdump tags {got} != {want}")
            c.expect(tags.get(262, ("", 0, ""))[2] == str(photometric), f"{name}: photometric")
            c.expect(tags.get(271, ("", 0, ""))[2] == user_tags[0][1] + "\\0",
                     f"{name}: Make text")
            if layout[0] == "strips":
                c.expect(tags[278][2] == str(layout[1] or H), f"{name}: RowsPerStrip")
            check_layout(c, name, ours, kind, layout, user_tags)
            copy = c.path(name + ".copy.tif")
            r = c.run("tiffcp", "-c", "none", "-s", "-r", "1", ours, copy)
            c.expect(r.returncode == 0, f"{name}: tiffcp: {r.stderr.decode()}")
            r = c.run("tiffcmp", refcopy, copy)
            c.expect(r.returncode == 0 and not r.stdout,
                     f"{name}: tiffcmp: {r.stdout.decode()} {r.stderr.decode()}")
            if photometric == 3:
                m = palette_map(1 << bps)
                want_map = [v * 257 for v in
                            [x[0] for x in m] + [x[1] for x in m] + [x[2] for x in m]]
                shown = [int(v) for v in tags[320][2].split() if v != "..."]  # cut short
                c.expect(len(shown) > 16 and shown == want_map[:len(shown)],
                         f"{name}: colour map values")
                r = c.conv("colormap", ours)
                c.expect(r.stdout.decode().split() == [str(v) for rgb in m for v in rgb],
                         f"{name}: colour map read back")
            check_pillow(c, name, ours, kind, pixels)


def image_id(c, rng):
    kind = KINDS[0]
    pixels = kind_pixels(rng, 1, 1)
    raw = c.path("id.raw")
    open(raw, "wb").write(pixels)
    # tifconv sets Make, ImageDescription, ImageID in this order.
    user_tags = [(T.MAKE, "Tovrane maker"), (T.IMAGE_DESCRIPTION, "Cyan"),
                 (T.IMAGE_ID, "1. job (C)")]
    ours = write_ours(c, "id.tif", kind, raw, ("strips", 0),
                      ["--id", "1. job (C)", "--make", "Tovrane maker", "--desc", "Cyan"])
    r = c.run("tiffinfo", "-D", ours)
    c.expect(r.returncode == 0 and r.stderr.decode().strip() ==
             "TIFFReadDirectory: Warning, Unknown field with tag 32781 (0x800d) encountered.",
             f"ImageID: tiffinfo -D: {r.stderr.decode()}")
    tags, _ = parse_tiffdump(c.run("tiffdump", ours).stdout.decode())
    c.expect(tags.get(32781) == ("ASCII", 11, "1. job (C)\\0"), f"ImageID: {tags.get(32781)}")
    check_layout(c, "id", ours, kind, ("strips", 0), user_tags)


def check_pillow(c, name, path, kind, pixels):
    try:
        from PIL import Image
    except ImportError:
        return
    _, _, spp, bps, photometric = kind
    im = Image.open(path)
    im.load()
    if bps == 1:
        # Pillow gives 1 for white; padding bits are its own.
        rb = T.row_bytes(W, 1, 1)
        got = im.tobytes()
        mask = bytes([0xFF] * (rb - 1) + [(0xFF << (8 - W % 8)) & 0xFF if W % 8 else 0xFF])
        flip = 0xFF if photometric == 0 else 0
        same = all((got[y * rb + i] ^ flip) & mask[i] == pixels[y * rb + i] & mask[i]
                   for y in range(H) for i in range(rb))
        c.expect(same, f"{name}: Pillow pixels")
    elif bps == 8:
        c.expect(im.tobytes() == pixels, f"{name}: Pillow pixels ({im.mode})")
        if photometric == 3:
            c.expect(im.getpalette()[:6] == list(palette_map(2)[0] + palette_map(2)[1]),
                     f"{name}: Pillow palette")


def libtiff_to_ours(c, rng):
    print("== libtiff -> ours", flush=True)
    variants = [("-L", "-r", "1"), ("-B", "-r", "1"), ("-L", "-r", "5"), ("-B", "-r", "13"),
                ("-L", "-r", str(H)), ("-B", "-r", str(H)),
                ("-L", "-t", "-w", "16", "-l", "16"), ("-B", "-t", "-w", "16", "-l", "16"),
                ("-L", "-t", "-w", "48", "-l", "48"), ("-B", "-t", "-w", "48", "-l", "48")]
    for kind in KINDS:
        kname, _, spp, bps, _ = kind
        pixels = kind_pixels(rng, spp, bps)
        ref = ref_file(c, kname + ".src.tif", kind, pixels)
        for i, v in enumerate(variants):
            name = f"{kname}.libtiff{i}"
            out = c.path(name + ".tif")
            r = c.run("tiffcp", "-c", "none", *v, ref, out)
            if not c.expect(r.returncode == 0, f"{name}: tiffcp {v}: {r.stderr.decode()}"):
                continue
            want = pixels
            if bps == 16 and v[0] == "-B":
                want = b"".join(pixels[k + 1:k + 2] + pixels[k:k + 1]
                                for k in range(0, len(pixels), 2))  # samples unswapped
            ways = [[], ["--lines"], ["--block", "7"], ["--stride", str(T.row_bytes(W, spp, bps) + 5)]]
            for way in ways:
                back = c.path(name + ".raw")
                r = c.conv("read", out, back, *way)
                ok = r.returncode == 0 and open(back, "rb").read() == want
                c.expect(ok, f"{name} {v} {way}: read back differs")
    # tiffset: centimetres, and resolutions set afterwards.
    kind = KINDS[0]
    pixels = kind_pixels(rng, 1, 1)
    path = ref_file(c, "cm.tif", kind, pixels, xres=(300, 1), yres=(300, 1), unit=2)
    for args in (["-s", "296", "3"], ["-s", "282", "1000"], ["-s", "283", "118.5"]):
        c.expect(c.run("tiffset", *args, path).returncode == 0, f"tiffset {args}")
    info = info_of(c, path)
    c.expect(abs(info.get("xResolution", 0) - 2540) < 1e-6 and
             abs(info.get("yResolution", 0) - 300.99) < 1e-6, f"tiffset cm: {info}")
    # Big-endian with SHORT offsets, against its little-endian twin with LONG offsets.
    for order, short in ((">", True), ("<", False)):
        data = T.image_file(W, H, pixels, order=order, rps=9, short_offsets=short)
        p = c.path(f"twin{order == '>'}.tif")
        open(p, "wb").write(data)
        back = c.path("twin.raw")
        r = c.conv("read", p, back)
        c.expect(r.returncode == 0 and open(back, "rb").read() == pixels,
                 f"twin {order} short={short}")


def info_of(c, path):
    r = c.conv("info", path)
    if r.returncode != 0:
        return {}
    out = {}
    for line in r.stdout.decode().splitlines():
        k, v = line.split("=")
        out[k] = float(v) if "." in v else int(v)
    return out


def turned(pixels, width, height, spp, bps, clockwise):
    """Rows of the image turned, as tiffcrop lays them out (1-bit: pad bits at the end)."""
    rb = T.row_bytes(width, spp, bps)
    pb = spp * bps // 8
    out = []
    for k in range(width):
        col = width - 1 - k if not clockwise else k
        if bps == 1:
            bits = []
            ys = range(height - 1, -1, -1) if clockwise else range(height)
            for y in ys:
                bits.append((pixels[y * rb + col // 8] >> (7 - col % 8)) & 1)
            bits += [0] * (-len(bits) % 8)
            out.append(bytes(sum(b << (7 - i) for i, b in enumerate(bits[j:j + 8]))
                             for j in range(0, len(bits), 8)))
        else:
            ys = range(height - 1, -1, -1) if clockwise else range(height)
            out.append(b"".join(pixels[y * rb + col * pb:y * rb + (col + 1) * pb] for y in ys))
    return out


def shift_pad(row, pad):
    """A 1-bit row with `pad` spare bits at its start, moved to its end."""
    v = int.from_bytes(row, "big")
    return ((v << pad) & ((1 << (8 * len(row))) - 1)).to_bytes(len(row), "big")


def pixel_bits(data, rb, bits):
    """1-bit rows with the bits beyond `bits` pixels cleared."""
    if bits % 8 == 0:
        return data
    keep = (0xFF << (8 - bits % 8)) & 0xFF
    out = bytearray(data)
    for i in range(rb - 1, len(out), rb):
        out[i] &= keep
    return bytes(out)


def rotations(c, rng):
    print("== turned reads against tiffcrop", flush=True)
    for kind in [KINDS[0], KINDS[1], KINDS[2], KINDS[4], KINDS[5]]:
        kname, _, spp, bps, _ = kind
        pixels = kind_pixels(rng, spp, bps)
        raw = c.path(kname + ".rot.raw")
        open(raw, "wb").write(pixels)
        for layout in (("strips", 7), ("tiles", 32)):
            src = write_ours(c, f"{kname}.rot{layout[0]}.tif", kind, raw, layout)
            for angle in (90, 270):
                name = f"{kname}.{layout[0]}.R{angle}"
                crop = c.path(name + ".crop.tif")
                given = src
                if bps == 1 and layout[0] == "tiles":
                    # tiffcrop 4.5 misreads 1-bit tiles (it does so with libtiff's own tiled
                    # files as well): it is given libtiff's strip copy of the tiled file.
                    given = c.path(name + ".strips.tif")
                    c.expect(c.run("tiffcp", "-c", "none", "-s", src, given).returncode == 0,
                             f"{name}: tiffcp -s")
                r = c.run("tiffcrop", "-R", angle, given, crop)
                if not c.expect(r.returncode == 0, f"{name}: tiffcrop {r.stderr.decode()}"):
                    continue
                cropped = T.read(crop)
                want_rows = turned(pixels, W, H, spp, bps, angle == 90)
                rb = len(want_rows[0])
                crop_pixels = cropped.pixels()
                if bps == 1:
                    crop_pixels = pixel_bits(crop_pixels, rb, H)
                c.expect(crop_pixels == b"".join(want_rows),
                         f"{name}: the oracle's turn differs from tiffcrop's")
                for band in (W, 10, 1):
                    out = c.path(name + ".raw")
                    r = c.conv(f"r{angle}", src, out, 0, W, "--band", band)
                    if not c.expect(r.returncode == 0, f"{name}: tifconv r{angle} failed"):
                        continue
                    got = open(out, "rb").read()
                    rows = [got[k * rb:(k + 1) * rb] for k in range(W)]
                    if bps == 1 and angle == 90:
                        rows = [shift_pad(row, 8 * rb - H) for row in rows]
                    c.expect(b"".join(rows) == crop_pixels,
                             f"{name} band {band}: differs from tiffcrop")
                # A part from the middle.
                out = c.path(name + ".part.raw")
                r = c.conv(f"r{angle}", src, out, 33, 41, "--band", 9)
                got = open(out, "rb").read() if r.returncode == 0 else b""
                want = b"".join(want_rows[33:74]) if not (bps == 1 and angle == 90) else None
                if want is not None:
                    c.expect(got == want, f"{name}: rows 33..73 differ")


def fixtures(c):
    print("== fixtures", flush=True)
    for case in make_fixtures.cases():
        path = c.path("fx_" + case.name + ".tif")
        open(path, "wb").write(case.data)
        info = c.conv("info", path)
        if case.expect == "refused":
            c.expect(info.returncode == 1, f"{case.name}: not refused (rc {info.returncode}) "
                     f"{info.stderr.decode()[-300:]}")
            continue
        c.expect(info.returncode == 0, f"{case.name}: refused (rc {info.returncode}) "
                 f"{info.stderr.decode()[-300:]}")
        back = c.path("fx.raw")
        r = c.conv("read", path, back)
        if case.expect == "partial":
            c.expect(r.returncode == 1, f"{case.name}: every row read (rc {r.returncode})")
            continue
        c.expect(r.returncode == 0, f"{case.name}: rows not read (rc {r.returncode})")
        if case.pixels is not None and r.returncode == 0:
            c.expect(open(back, "rb").read() == case.pixels, f"{case.name}: pixels differ")
        got = info_of(c, path)
        for k, v in case.info.items():
            c.expect(got.get(k) == v, f"{case.name}: {k} = {got.get(k)}, expected {v}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    c = Check(a.tool, a.work)
    rng = random.Random(7)
    ours_to_libtiff(c, rng)
    image_id(c, rng)
    libtiff_to_ours(c, rng)
    rotations(c, rng)
    fixtures(c)
    print(f"{c.count} checks, {len(c.failures)} failures")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
