#!/usr/bin/env python3
"""Interop check of the device store's files against an independent codec.

    check_device_store.py --tool build/release/tools/device_tool --work DIR

Each case sets up a program folder in WORK/<case>, writes device files with
the encoder of pseudodev.py (or has the store write them), runs device_tool,
and compares what the store read with what the files hold, and what it wrote
with what the format requires.  Exit 0 when every case passes, 1 otherwise.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pseudodev as P  # noqa: E402


class Case:
    def __init__(self, work, name, tool):
        self.root = os.path.join(work, name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.program = os.path.join(self.root, "program")
        os.makedirs(self.program)
        os.makedirs(os.path.join(self.root, "windows"))
        self.devdir = os.path.join(self.program, "sw", "Device.~zm")
        self.tool = tool
        self.env = dict(os.environ, ZM_PROGRAM_DIR=self.program,
                        ZM_WINDOWS_DIR=os.path.join(self.root, "windows"),
                        ZM_PLATFORM_INI=os.path.join(self.root, "platform.ini"))

    def path(self, name):
        return os.path.join(self.devdir, name)

    def write(self, name, data):
        os.makedirs(self.devdir, exist_ok=True)
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run(self, *args):
        out = subprocess.run([self.tool] + [a if isinstance(a, bytes) else a.encode("latin-1")
                                            for a in args],
                             env=self.env, stdout=subprocess.PIPE, check=True).stdout
        return json.loads(out.decode("ascii"))


def latin(b):
    return b.decode("latin-1")


def as_json(records):
    return [{"name": latin(n), "type": latin(t), "address": latin(a), "kind": k}
            for n, t, a, k in records]


FILE = "PseudoDev.~zm"
RECORDS = [(b"Proofer", b"Type A", b"192.168.1.20", 2),
           (b"Film \xe9t\xe9", b"Type B", b"", 2),
           (b"L" * 127, b"T" * 127, b"A" * 127, 2)]


def case_read_and_rewrite(c):
    c.write(FILE, P.encode(RECORDS))
    got = c.run("list")
    errors = []
    if got != {"load": 0, "pseudo": as_json(RECORDS)}:
        errors.append("read %r" % got)
    # The store wrote the file back at its end: the same records, byte for byte.
    if c.read(FILE) != P.encode(RECORDS):
        errors.append("rewritten as %r" % c.read(FILE)[:64])
    return errors


def case_write(c):
    got = c.run("set", b"Proof Room", b"Type A", b"", "2",
                b"Local", b"Type B", b"x", "1",
                b"N" * 200, b"T" * 128, b"A" * 130, "2",
                b"PROOF ROOM", b"Type C", b"lpt1", "2")
    errors = []
    if got != {"results": [0, 0, 0, 1]}:
        errors.append("results %r" % got)
    data = c.read(FILE)
    try:
        version, records = P.decode(data)
    except P.FormatError as e:
        return errors + ["written file does not decode: %s" % e]
    want = [(b"Proof Room", b"Type C", b"lpt1", 2), (b"N" * 127, b"T" * 127, b"A" * 127, 2)]
    if records != want:
        errors.append("wrote %r" % records)
    return errors


def case_refused(c):
    errors = []
    good = [(b"One", b"Type A", b"", 2)]
    tests = [
        ("version 1000", P.encode(good, version=1000), -3, []),
        ("length 128", P.encode(good + [(b"x" * 128, b"T", b"", 2)]), -2, good),
        ("length 2^31-1", P.encode(good + [(b"", b"T", b"", 2)],
                                   raw_lengths=[(1, 1, 0x7FFFFFFF)]), -2, good),
        ("count beyond the records", P.encode(good, count=1000), -2, good),
        ("negative lengths", P.encode([(b"", b"", b"", 2)], raw_lengths=[(0, 0, -7)]), 0,
         [(b"", b"", b"", 2)]),
        ("short header", b"\xe9\x03\x00", -2, []),
    ]
    for name, data, result, records in tests:
        c.write(FILE, data)
        got = c.run("list")
        if got != {"load": result, "pseudo": as_json(records)}:
            errors.append("%s: %r" % (name, got))
    return errors


def case_blobs(c):
    errors = []
    blob = bytes(range(256)) * 3 + b"\0\0"
    c.write("A_B_C", blob)
    out = os.path.join(c.root, "blob.out")
    got = c.run("loadblob", "A/B:C", out)
    with open(out, "rb") as f:
        if got != {"load": 1, "size": len(blob)} or f.read() != blob:
            errors.append("load %r" % got)
    src = os.path.join(c.root, "blob.in")
    with open(src, "wb") as f:
        f.write(blob[::-1])
    got = c.run("saveblob", 'X*Y?"<>|\\', src)
    if got != {"save": 1} or c.read("X_Y______") != blob[::-1]:
        errors.append("save %r" % got)
    got = c.run("loadblob", "Missing", out)
    if got != {"load": 0, "size": 0}:
        errors.append("missing %r" % got)
    got = c.run("sanitize", "A/B:C")
    if got["valid"] != 0 or got["name"] != "A_B_C" or not got["path"].endswith(
            "\\sw\\Device.~zm\\A_B_C"):
        errors.append("sanitize %r" % got)
    return errors


CASES = [case_read_and_rewrite, case_write, case_refused, case_blobs]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    if not os.path.exists(args.tool):
        print("tool missing: %s" % args.tool)
        return 2
    P._selftest()
    failed = 0
    for fn in CASES:
        errors = fn(Case(args.work, fn.__name__, args.tool))
        for e in errors:
            print("%s: %s" % (fn.__name__, e))
        failed += bool(errors)
        print("%s: %s" % (fn.__name__, "FAILED" if errors else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
