#!/usr/bin/env python3
"""Runs the RIP stand-in with maldrek.i32 over a four-colour job with a spot colour and a
four-plate job, and checks each job folder with readers of its own:

- every separation with libtiff's `tiffinfo -D` (silent) and its pixels with Pillow against
  the picture that was fed;
- the page-information files with configparser, keys in their order;
- the previews with a struct reader of their header and rows, and Pillow;
- preview.ini with configparser;
- the layouts with the PLY decoder tools/ply/plyfmt.py;
- the notices on the pipe: a SEQPACKET listener receives the preview.ini path with its zero
  and the 261-byte preview messages; without a listener, and with a listener that goes away
  during the job, the jobs still complete.

    check_maldrek_jobs.py --ripstand RIPSTAND --plugin MALDREK --source SOURCE_DIR --work DIR
"""

import argparse
import configparser
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading

from PIL import Image

FAILURES = []


def expect(what, got, want):
    if got != want:
        FAILURES.append("%s: %r, not %r" % (what, got, want))


def win(path):
    return "C:" + os.path.abspath(path).replace("/", "\\")


# ----------------------------------------------------------------------- inputs

def pattern(width, height, seed):
    """A 1-bit Pillow picture (black = ink) with structure in both directions."""
    img = Image.new("1", (width, height), 1)
    px = img.load()
    for y in range(height):
        for x in range(width):
            ink = ((x * (seed + 3) + y * (seed + 1)) // 7) % 4 == 0 or (x // 9 + y // 13) % 5 == seed % 5
            if x < 3 or y < 3 or x >= width - 3 or y >= height - 3:
                ink = True
            if ink:
                px[x, y] = 0
    return img


def ink(img):
    """The ink of a Pillow 1-bit picture as rows of booleans."""
    g = img.convert("L")
    w, h = g.size
    data = g.tobytes()
    return [[data[y * w + x] < 128 for x in range(w)] for y in range(h)]


# ----------------------------------------------------------------------- the pipe

class Listener:
    """A SEQPACKET listener that records every message; with close_after it goes away after
    that many messages."""

    def __init__(self, path, close_after=None):
        self.messages = []
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.bind(path)
        self.sock.listen(4)
        self.sock.settimeout(60)
        self.close_after = close_after
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(60)
            while True:
                if self.close_after is not None and len(self.messages) >= self.close_after:
                    break
                try:
                    data = conn.recv(65536)
                except OSError:
                    break
                if not data:
                    break
                self.messages.append(data)
        self.sock.close()

    def wait(self):
        self.thread.join(90)


# ----------------------------------------------------------------------- checks

def check_tiff(path, fed, negate=False):
    name = os.path.basename(path)
    run = subprocess.run(["tiffinfo", "-D", path], capture_output=True, text=True)
    expect(name + " tiffinfo status", run.returncode, 0)
    expect(name + " tiffinfo warnings", run.stderr.strip(), "")
    if "pageHeaderVersion=18" not in run.stdout:
        FAILURES.append(name + ": the page-header text is not in tag 271")
    img = Image.open(path)
    got = ink(img)
    want = ink(fed) if fed is not None else None
    if want is not None:
        if negate:
            want = [[not v for v in row] for row in want]
        expect(name + " size", img.size, fed.size)
        if got != want:
            FAILURES.append(name + ": pixels differ from the fed picture")
    return got


def profile(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    with open(path, "rb") as f:
        raw = f.read()
    expect(os.path.basename(path) + " line ends", raw.count(b"\n"), raw.count(b"\r\n"))
    parser.read_string(raw.decode("cp1252"))
    return parser


def check_inf(path, size, colour, bits, values, room, proof):
    p = profile(path)
    name = os.path.basename(path)
    expect(name + " sections", p.sections(), ["IMAGE", "ROOM"] + (["PROOF"] if proof else []))
    expect(name + " IMAGE", list(p["IMAGE"].items()), [
        ("imagewidth", str(size[0])), ("imageheight", str(size[1])), ("xres", "600"),
        ("yres", "600"), ("colorname", colour), ("colorbit4", ",".join(map(str, bits))),
        ("colorvalue4", ",".join(map(str, values)))])
    expect(name + " ROOM", list(p["ROOM"].items()), room)
    if proof:
        expect(name + " RIP2PROOF", p["PROOF"]["RIP2PROOF"], proof)
        computer = p["PROOF"]["COMPUTER"]
        if not computer or len(computer) > 15:
            FAILURES.append("%s COMPUTER %r" % (name, computer))


def check_preview(path, page_ink, page_size, dpi, preview_dpi):
    name = "preview " + os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read()
    (magic, size, xres, yres, offset, hsize, width, height, planes, bpp, comp, _, fw, fh, _, _,
     pal0, pal1) = struct.unpack_from("<2sIHHIIiiHHIIiiII4s4s", data, 0)
    width_want = int(preview_dpi / dpi * page_size[0])
    expected_rows = int(preview_dpi / dpi * page_size[1])
    # One row for every source line that starts a new preview row, which may be one more
    # than the header said when the page opened.
    rows_want = len({int(preview_dpi / dpi * y) for y in range(page_size[1])})
    if rows_want not in (expected_rows, expected_rows + 1):
        FAILURES.append("%s: %d rows for %d expected" % (name, rows_want, expected_rows))
    row_bytes = (width_want + 31) // 32 * 4
    expect(name + " header", (magic, offset, hsize, planes, bpp, comp, pal0, pal1),
           (b"BM", 62, 40, 1, 1, 0, b"\0\0\0\0", b"\xff\xff\xff\0"))
    expect(name + " size field", size, len(data))
    expect(name + " geometry", (xres, yres, width, height, fw, fh),
           (dpi, dpi, width_want, -rows_want, page_size[0], page_size[1]))
    expect(name + " bytes", len(data), 62 + row_bytes * rows_want)
    step = dpi // preview_dpi
    for r in range(rows_want):
        row = data[62 + r * row_bytes:62 + (r + 1) * row_bytes]
        for i in range(width_want):
            got = bool(row[i // 8] & (0x80 >> (i % 8)))
            if got != page_ink[r * step][i * step]:
                FAILURES.append("%s: pixel %d,%d differs" % (name, i, r))
                return
    img = Image.open(path)
    expect(name + " Pillow size", img.size, (width_want, rows_want))


def check_layout(path, images, four_plate, size):
    sys.path.insert(0, os.path.join(ARGS.source, "tools", "ply"))
    import plyfmt
    with open(path, "rb") as f:
        header, records = plyfmt.decode(f.read())
    name = os.path.basename(path)
    expect(name + " header", (header["magic"], header["version"]), (b"ZMEW", 0x10064))
    kinds = [r["type"] for r in records]
    expect(name + " first and last", (kinds[0], kinds[-1]), (0, 1))
    if 12 not in kinds or 27 not in kinds:
        FAILURES.append(name + ": no computer name or record 27")
    folio = records[0]
    w, h = size[0] * 72 / 600, size[1] * 72 / 600
    expect(name + " folio", (folio["width"], folio["height"], folio["resolution"], folio["ruling"]),
           (w, h, 600.0, 150.0))
    placed = [r for r in records if r["type"] in (2, 16)]
    expect(name + " images", [r["path"].decode("cp1252") for r in placed],
           [win(p).replace("\\", "/") for p in images])
    for i, r in enumerate(placed):
        expect(name + " image type", r["type"], 16 if four_plate else 2)
        expect(name + " rect", (r["rect1"], r["rect2"]), ([0.0, 0.0, w, h], [0.0, 0.0, w, h]))
        if four_plate:
            expect(name + " colour", r["colour"], i + 1)


# ----------------------------------------------------------------------- the jobs

def write_inputs(work):
    inputs = os.path.join(work, "inputs")
    os.makedirs(inputs)
    pics = {}
    for i, colour in enumerate(["Cyan", "Magenta", "Yellow", "Black"]):
        pics[colour] = pattern(413, 290, i)
        pics[colour].save(os.path.join(inputs, colour + ".pbm"))
    pics["spot"] = pattern(413, 290, 7)
    pics["spot"].save(os.path.join(inputs, "spot.tif"), compression="group4")
    pics["quad"] = pattern(300, 200, 11)
    pics["quad"].save(os.path.join(inputs, "quad.pbm"))
    pics["proof"] = pattern(257, 333, 5)
    pics["proof"].save(os.path.join(inputs, "proof.pbm"))
    return inputs, pics


def job_file(work, inputs):
    out, ply, pre = (os.path.join(work, n) for n in ("out", "ply", "pre"))
    lines = [
        "set=/PSopFile=" + win(out),
        "set=/PSopPlyDir=" + win(ply),
        "set=/PSopDircetPly=1",
        "set=/PSopRoomEnable=1",
        "set=/PSopCurLPI=150",
        "set=/PSopCurLPIC=160",
        "set=/PSopCurLPIM=170",
        "set=/PSopCurLPIY=180",
        "set=/PSopCurLPIK=133",
        "set=/PSopIsRip2Proof=1",
        "set=/PSopRip2ProofDir=\\\\PROOF\\in",
        "set=/PSopIsRemoteImpos=1",
        "set=/PSopIsNewPreviewDir=1",
        "set=/PSopPreviewFile=" + win(pre),
        "set=/PSPreviewDPI=50",
        "set=/PSopCompress=COMPRESS_G4",
        "ring=5,40,2",
        "dpi=600",
        "job=12",
        "name=12. Card (copy).pdf",
    ]
    for colour, values in (("Cyan", "255,0,0,0"), ("Magenta", "0,255,0,0"),
                           ("Yellow", "0,0,255,0"), ("Black", "0,0,0,255")):
        lines += ["values=" + values, "page=1;%s;pbm:%s" % (colour, os.path.join(inputs, colour + ".pbm"))]
    lines += ["values=0,30,94,0", "page=1;PANTONE 185 C;tif:" + os.path.join(inputs, "spot.tif")]
    lines += ["page=2;Black;none;feed", "endjob"]
    lines += ["set=/PSopColor=CMYK", "set=/PSopIsRip2Proof=0", "set=/PSopCompress=COMPRESS_ZIP",
              "colortype=6", "bits=1,1,1,1", "values=1,2,3,4", "job=13", "name=13. Quad.pdf",
              "page=1;Composite;pbm:" + os.path.join(inputs, "quad.pbm"), "endjob"]
    # A composite page, negated, from a ring of three bands filled two at a time.
    lines += ["set=/PSopColor=MONO", "set=/PSopDircetPly=0", "colortype=1", "bits=1,0,0,0",
              "values=0,0,0,0", "negate=1", "ring=3,32,2", "job=14", "name=14. Proof",
              "page=1;Composite;pbm:" + os.path.join(inputs, "proof.pbm"), "endjob"]
    path = os.path.join(work, "jobs.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def run_jobs(work, socket_path, listener_kind):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(os.path.join(work, "windows"))
    os.makedirs(os.path.join(work, "program"))
    with open(os.path.join(work, "windows", "Maldrek.ini"), "w") as f:
        f.write("PASSADO 1\nSTRIPSIZE 16\n")
    with open(os.path.join(work, "platform.ini"), "w") as f:
        f.write("[Pipes]\r\n\\\\.\\pipe\\mynamedpipe=%s\r\n" % socket_path)
    inputs, pics = write_inputs(work)
    jobs = job_file(work, inputs)
    listener = None
    if listener_kind == "listen":
        listener = Listener(socket_path)
    elif listener_kind == "leaves":
        listener = Listener(socket_path, close_after=3)
    env = dict(os.environ, ZM_WINDOWS_DIR=os.path.join(work, "windows"),
               ZM_PROGRAM_DIR=os.path.join(work, "program"),
               ZM_PLATFORM_INI=os.path.join(work, "platform.ini"))
    run = subprocess.run([ARGS.ripstand, ARGS.plugin, jobs], capture_output=True, text=True,
                         env=env, timeout=240)
    if listener:
        listener.wait()
    tag = "[%s] " % listener_kind
    expect(tag + "ripstand status", run.returncode, 0)
    pages = [l for l in run.stdout.splitlines() if l.startswith("page ")]
    expect(tag + "pages", len(pages), 8)
    for l in pages:
        if "d_error=0x0000" not in l:
            FAILURES.append(tag + "page failed: " + l)
    if run.returncode != 0:
        FAILURES.append(tag + run.stderr)
    return pics, listener


def check_jobs(work, pics):
    out, ply, pre = (os.path.join(work, n) for n in ("out", "ply", "pre"))
    card = os.path.join(out, "Card")
    letters = {"Cyan": "C", "Magenta": "M", "Yellow": "Y", "Black": "K"}
    rulings = {"C": 160, "M": 170, "Y": 180, "K": 133}
    values = {"C": [255, 0, 0, 0], "M": [0, 255, 0, 0], "Y": [0, 0, 255, 0], "K": [0, 0, 0, 255]}
    size = (413, 290)
    seps = [(colour, "Card.1%sX" % l, l) for colour, l in letters.items()]
    seps.append(("PANTONE 185 C", "Card_PANTONE 185 C.1SX", "S"))
    for colour, name, letter in seps:
        fed = pics["spot"] if letter == "S" else pics[colour]
        page_ink = check_tiff(os.path.join(card, name), fed)
        ruling = rulings.get(letter, 133)
        check_inf(os.path.join(card, name + ".inf"), size, colour, [1, 0, 0, 0],
                  values.get(letter, [0, 30, 94, 0]),
                  [("reflpi", "150"), ("deflpi", str(ruling))], "\\\\PROOF\\in")
        check_preview(os.path.join(pre, "Card", name), page_ink, size, 600, 50)
        colour_in_name = "PANTONE 185 C" if letter == "S" else letter
        check_layout(os.path.join(ply, "Card-1-%s.ply" % colour_in_name),
                     [os.path.join(card, name)], False, size)
    ini = profile(os.path.join(card, "preview.ini"))
    expect("preview.ini PREVIEW", list(ini["PREVIEW"].items()),
           [("path", win(os.path.join(pre, "Card"))), ("oripath", win(card))])
    expect("feed page", os.path.exists(os.path.join(card, "Card.2KX")), False)

    quad = os.path.join(out, "Quad")
    qsize = (300, 200)
    plates = []
    for letter in "CMYK":
        name = "Quad.1%sX" % letter
        plates.append(os.path.join(quad, name))
        got = check_tiff(plates[-1], pics["quad"] if letter == "K" else None)
        if letter != "K" and any(any(row) for row in got):
            FAILURES.append(name + ": a plate other than K holds ink")
        check_inf(os.path.join(quad, name + ".inf"), qsize, "Composite", [1, 1, 1, 1], [1, 2, 3, 4],
                  [("deflpi", str(rulings[letter])), ("reflpi", "150")], None)
    check_layout(os.path.join(ply, "Quad-1.ply"), plates, True, qsize)

    proof = os.path.join(out, "Proof", "Proof.1KX")
    check_tiff(proof, pics["proof"], negate=True)
    check_inf(proof + ".inf", (257, 333), "Composite", [1, 0, 0, 0], [0, 0, 0, 0],
              [("reflpi", "150"), ("deflpi", "133")], None)
    expect("Proof layout", os.path.exists(os.path.join(ply, "Proof-1-K.ply")), False)
    return card, quad


def preview_ini_message(path):
    return win(path).encode("cp1252") + b"\0"


def preview_message(path):
    raw = win(path).encode("cp1252")
    return raw + b"\0" * (261 - len(raw))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ripstand", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    ARGS = parser.parse_args()
    sockets = tempfile.mkdtemp(prefix="zm-pipe-")
    try:
        # A listener for the whole job.
        work = os.path.join(ARGS.work, "listened")
        sock = os.path.join(sockets, "listened")
        pics, listener = run_jobs(work, sock, "listen")
        card, quad = check_jobs(work, pics)
        pre = os.path.join(work, "pre")
        want = []
        for name in ["Card.1CX", "Card.1MX", "Card.1YX", "Card.1KX", "Card_PANTONE 185 C.1SX"]:
            want += [preview_ini_message(os.path.join(card, "preview.ini"))] * 2
            want.append(preview_message(os.path.join(pre, "Card", name)))
        want += [preview_ini_message(os.path.join(quad, "preview.ini"))] * 2
        want += [preview_message(os.path.join(pre, "Quad", "Quad.1%sX" % l)) for l in "CMYK"]
        want += [preview_ini_message(os.path.join(work, "out", "Proof", "preview.ini"))] * 2
        want.append(preview_message(os.path.join(pre, "Proof", "Proof.1KX")))
        expect("pipe messages", listener.messages, want)
        expect("preview message sizes", sorted({len(m) for m in listener.messages if len(m) == 261}),
               [261])

        # Nobody listens: the jobs complete all the same.
        work = os.path.join(ARGS.work, "unheard")
        pics, _ = run_jobs(work, os.path.join(sockets, "nobody"), "none")
        check_jobs(work, pics)

        # The listener goes away after three messages.
        work = os.path.join(ARGS.work, "abandoned")
        pics, listener = run_jobs(work, os.path.join(sockets, "abandoned"), "leaves")
        check_jobs(work, pics)
        expect("messages before the listener left", len(listener.messages), 3)
    finally:
        shutil.rmtree(sockets, ignore_errors=True)
    if FAILURES:
        print("\n".join(FAILURES))
        return 1
    print("maldrek job folders: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
