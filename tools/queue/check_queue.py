#!/usr/bin/env python3
"""Interop check of the queue manager's files against an independent codec.

    check_queue.py --tool build/release/tools/queue_tool --work DIR

Each case sets up a queue root in WORK/<case>, writes queue files with the
encoder of quefmt.py (or has the queue manager write them), runs queue_tool,
and compares what the manager read with what the files hold, and what it
wrote with what the format requires.  Exit 0 when every case passes, 1
otherwise.
"""

import argparse
import json
import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import quefmt as Q  # noqa: E402


class Case:
    def __init__(self, work, name, tool):
        self.root = os.path.join(work, name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.queue = os.path.join(self.root, "spool")
        self.dir = os.path.join(self.queue, "que.dir")
        self.arrivals = os.path.join(self.root, "in")
        os.makedirs(self.dir)
        os.makedirs(self.arrivals)
        os.makedirs(os.path.join(self.root, "windows"))
        self.tool = tool
        self.env = dict(os.environ, ZM_WINDOWS_DIR=os.path.join(self.root, "windows"),
                        ZM_PLATFORM_INI=os.path.join(self.root, "platform.ini"))

    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def arrive(self, name, read_only=False):
        path = os.path.join(self.arrivals, name)
        with open(path, "wb") as f:
            f.write(name.encode("latin-1"))
        if read_only:
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP)
        return path

    def run(self, *args):
        out = subprocess.run([self.tool, args[0], self.queue] + list(args[1:]),
                             env=self.env, stdout=subprocess.PIPE, check=True).stdout
        return json.loads(out.decode("ascii"))


def latin(b):
    return b.decode("latin-1")


def expect(errors, what, got, want):
    if got != want:
        errors.append("%s: got %r, want %r" % (what, got, want))


def case_read_and_rewrite(c):
    """Files written by the codec are read as they stand and written back the same."""
    active = [b"0a.ply", b"5b.ply", b"4Job \xe9t\xe9.ply"]
    held = [b"1c.ply", b"2C:\\srv\\far.ply"]
    current = b"0d.ply"
    records = [(b"a.ply", b"Film", 0), (b"B.PLY", b"Plate \xe9", Q.FLAG_PRIORITY),
               (b"Job \xe9t\xe9.ply", b"P" * 127, Q.FLAG_STOP_AFTER), (b"d.ply", b"Film", 3),
               (b"far.ply", b"Proof", 0), (b"gone.ply", b"Film", 0)]
    for e in active + held[:1] + [current]:
        c.put(latin(e[1:]), e[1:])
    c.put("que.fat", Q.encode_que_fat(active, held, current))
    c.put("quedev.ctl2", Q.encode_quedev(records))
    got = c.run("dump")
    errors = []
    expect(errors, "active", got["active"], [latin(e) for e in active])
    expect(errors, "held", got["held"], [latin(e) for e in held])
    expect(errors, "current", got["current"], latin(current))
    expect(errors, "devices", got["devices"],
           {"a.ply": ["Film", 0], "b.ply": ["Plate \xe9", 2], "Job \xe9t\xe9.ply": ["P" * 127, 1],
            "d.ply": ["Film", 3], "C:\\srv\\far.ply": ["Proof", 0]})
    expect(errors, "state text", got["state"],
           "d.ply\nP|a.ply\nA|b.ply\nA|Job \xe9t\xe9.ply\nA|c.ply\nH|C:\\srv\\far.ply\nH||")
    expect(errors, "list text", got["list"].split("|")[:3], ["d.ply\nFilm", "a.ply\nFilm",
                                                             "b.ply\nPlate \xe9"])
    # Rewritten at start-up and at the end: the same lists; the table without the job that
    # is not queued.
    expect(errors, "que.fat", c.read("que.fat"), Q.encode_que_fat(active, held, current))
    expect(errors, "quedev.ctl2", Q.decode_quedev(c.read("quedev.ctl2")), records[:5])
    return errors


def case_older_format(c):
    """An older list file: entries without states are found again as '3'."""
    for n in (b"x.ply", b"y.ply", b"z.ply"):
        c.put(latin(n), n)
    c.put("que.fat", Q.encode_que_fat([b"x.ply", b"y.ply"], [], b"z.ply", older=True))
    got = c.run("dump")
    errors = []
    expect(errors, "active", got["active"], ["3x.ply", "3y.ply"])
    expect(errors, "current", got["current"], "3z.ply")
    older, active, held, current = Q.decode_que_fat(c.read("que.fat"))
    expect(errors, "rewritten", (older, active, held, current),
           (False, [b"3x.ply", b"3y.ply"], [], b"3z.ply"))
    return errors


def case_written_by_the_queue(c):
    """The manager's own files: submitted, taken and finished jobs decode as the format says."""
    a = c.arrive("a.ply")
    b = c.arrive("b.ply", read_only=True)
    a2 = c.arrive("a~3.ply")
    errors = []
    expect(errors, "submit", c.run("submit", b"Film \xe9", a, b, a2)["result"], 1)
    c.arrive("a.ply")
    c.run("submit", "Plate", os.path.join(c.arrivals, "a.ply"))
    c.run("take")
    got = c.run("finish", "1", "0")
    expect(errors, "held", got["held"], ["2b.ply"])
    older, active, held, current = Q.decode_que_fat(c.read("que.fat"))
    expect(errors, "que.fat", (older, active, held, current),
           (False, [b"0a.ply", b"0a~3.ply", b"0a~4.ply"], [b"2b.ply"], b""))
    records = Q.decode_quedev(c.read("quedev.ctl2"))
    expect(errors, "quedev.ctl2", records,
           [(b"a.ply", b"Film \xe9", 0), (b"b.ply", b"Film \xe9", 0),
            (b"a~3.ply", b"Film \xe9", 0), (b"a~4.ply", b"Plate", 0)])
    c.run("take")
    got = c.run("dump")
    older, active, held, current = Q.decode_que_fat(c.read("que.fat"))
    expect(errors, "current", current, b"0a.ply")
    return errors


def case_damaged(c):
    """A list file cut short and a device name over 127 bytes: the entries before the break,
    the records before the bad one, and every job file of the folder."""
    for n in ("a.ply", "b.ply", "c"):
        c.put(n, n.encode())
    data = Q.encode_que_fat([b"0a.ply", b"0b.ply"], [], b"")
    c.put("que.fat", data[:-3])
    c.put("quedev.ctl2", Q.encode_quedev([(b"a.ply", b"Film", 0), (b"b.ply", b"D" * 128, 0)]))
    got = c.run("dump")
    errors = []
    expect(errors, "active", got["active"], ["0a.ply", "3b.ply", "3c"])
    expect(errors, "devices", got["devices"], {"a.ply": ["Film", 0]})
    expect(errors, "rewritten", Q.decode_que_fat(c.read("que.fat"))[1],
           [b"0a.ply", b"3b.ply", b"3c"])
    return errors


CASES = [case_read_and_rewrite, case_older_format, case_written_by_the_queue, case_damaged]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    failed = 0
    for case in CASES:
        name = case.__name__[5:]
        try:
            errors = case(Case(args.work, name, args.tool))
        except (subprocess.CalledProcessError, Q.FormatError, KeyError) as e:
            errors = ["%s: %s" % (type(e).__name__, e)]
        for e in errors:
            print("FAIL %s: %s" % (name, e))
        if errors:
            failed += 1
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
