#!/usr/bin/env python3
"""Reads a sample job folder with readers of its own: Python's configparser for the
page-information files and preview.ini, a struct reader of the preview header written from
its layout, and Pillow for the picture."""

import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

FAILURES = []


def expect(what, got, want):
    if got != want:
        FAILURES.append("%s: %r, not %r" % (what, got, want))


def windows(path):
    return "C:" + os.path.abspath(path).replace("/", "\\")


def profile(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    with open(path, "rb") as f:
        raw = f.read()
    expect(path + " line ends", raw.count(b"\n"), raw.count(b"\r\n"))
    parser.read_string(raw.decode("cp1252"))
    return parser


def check_page_info(folder):
    cyan = profile(os.path.join(folder, "Card.1CX.inf"))
    expect("Card.1CX.inf sections", cyan.sections(), ["IMAGE", "ROOM", "PROOF"])
    expect("Card.1CX.inf IMAGE", list(cyan["IMAGE"].items()), [
        ("imagewidth", "4800"), ("imageheight", "3200"), ("xres", "2400"), ("yres", "2400"),
        ("colorname", "Cyan"), ("colorbit4", "1,0,0,0"), ("colorvalue4", "255,0,0,0")])
    expect("Card.1CX.inf ROOM", list(cyan["ROOM"].items()), [("reflpi", "150"), ("deflpi", "175")])
    expect("Card.1CX.inf RIP2PROOF", cyan["PROOF"]["RIP2PROOF"], "\\\\PROOF\\in")
    computer = cyan["PROOF"]["COMPUTER"]
    if not computer or len(computer) > 15:
        FAILURES.append("COMPUTER %r" % computer)

    gold = profile(os.path.join(folder, "Card_Gold.3SX.inf"))
    expect("Card_Gold.3SX.inf sections", gold.sections(), ["IMAGE", "ROOM"])
    expect("Card_Gold.3SX.inf ColorName", gold["IMAGE"]["ColorName"], "Gold")
    expect("Card_Gold.3SX.inf ColorValue4", gold["IMAGE"]["ColorValue4"], "0,30,94,0")
    expect("Card_Gold.3SX.inf DEFLPI", gold["ROOM"]["DEFLPI"], "133")

    for letter, ruling in zip("CMYK", (150, 160, 170, 180)):
        plate = profile(os.path.join(folder, "Card.2%sX.inf" % letter))
        expect("Card.2%sX.inf ROOM" % letter, list(plate["ROOM"].items()),
               [("deflpi", str(ruling)), ("reflpi", "133")])


def check_preview_ini(folder, work):
    ini = profile(os.path.join(folder, "preview.ini"))
    expect("preview.ini sections", ini.sections(), ["PREVIEW", "RIP2CTP"])
    expect("PATH", ini["PREVIEW"]["PATH"], windows(work) + "\\prev\\Card")
    expect("ORIPATH", ini["PREVIEW"]["ORIPATH"], windows(folder))
    expect("RIP2PATH", ini["RIP2CTP"]["RIP2PATH"], "\\\\CTP\\rip2")


HEADER = struct.Struct("<2sIHHIIiiHHIIiiII4s4s")


def read_header(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 62:
        FAILURES.append("%s: %d bytes" % (path, len(data)))
        return None, data
    names = ("magic size xres yres offset infosize width height planes bits compression "
             "imagesize fullwidth fullheight colors important black white").split()
    return dict(zip(names, HEADER.unpack_from(data))), data


def check_previews(folder):
    path = os.path.join(folder, "preview", "Card.1CX")
    h, data = read_header(path)
    if h:
        rows, row_bytes = 200, 40  # 150 dpi of 3200 lines and of 4800 pixels (300)
        expect("magic", h["magic"], b"BM")
        expect("file size", h["size"], 62 + row_bytes * rows)
        expect("file length", len(data), 62 + row_bytes * rows)
        expect("resolution words", (h["xres"], h["yres"]), (2400, 2400))
        expect("row offset", h["offset"], 62)
        expect("info size", h["infosize"], 40)
        expect("width", h["width"], 300)
        expect("height", h["height"], -rows)
        expect("planes, bits", (h["planes"], h["bits"]), (1, 1))
        expect("compression and size", (h["compression"], h["imagesize"]), (0, 0))
        expect("full image", (h["fullwidth"], h["fullheight"]), (4800, 3200))
        expect("colour words", (h["colors"], h["important"]), (0, 0))
        expect("palette", (h["black"], h["white"]), (b"\0\0\0\0", b"\xff\xff\xff\0"))
        with Image.open(path) as im:
            expect("Pillow size", im.size, (300, rows))
            pixels = im.convert("L").load()
            wrong = [(x, y) for y in range(rows) for x in range(300)
                     if pixels[x, y] != (255 if (x // 8 + y // 8) % 2 == 0 else 0)]
            expect("pixels that are not the checkerboard", wrong[:5], [])

    h, data = read_header(os.path.join(folder, "preview", "Card_Gold.3SX"))
    if h:
        expect("ZM preview length", len(data), 62)
        expect("ZM magic", h["magic"], b"ZM")
        expect("ZM size and rows", (h["size"], h["height"]), (62, 0))
        expect("ZM width", h["width"], 144)  # 72 dpi of 4800 pixels at 2400 dpi


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(os.path.join(args.work, "Card", "preview"))
    os.makedirs(os.path.join(args.work, "prev", "Card"))
    subprocess.run([args.tool, args.work], check=True)
    folder = os.path.join(args.work, "Card")
    check_page_info(folder)
    check_preview_ini(folder, args.work)
    check_previews(folder)
    for failure in FAILURES:
        print("FAIL:", failure)
    if FAILURES:
        sys.exit(1)
    print("job folder reads as documented")


if __name__ == "__main__":
    main()
