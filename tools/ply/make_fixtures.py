#!/usr/bin/env python3
"""PLY fixtures in the shape the RIP-side writer makes them, plus hostile ones.

Each case is a PLY file and the machine it is read on: the platform settings
(this computer's name, drive connections, UNC prefixes, shares), the program
profile (Macintosh prefix mapping, UseUNCPathName) and the page-information
files beside the separations.  Paths of the writing computer use drive X:
(\\\\RIP\\data), reached here through the [UNC] prefix of that share.

    make_fixtures.py --corpus DIR      write a seed corpus for the PLY fuzzer
    make_fixtures.py --list            list the cases
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import plyfmt as P  # noqa: E402
import plymodel  # noqa: E402

NAN, INF = math.nan, math.inf
ROT_FLAG = 1 << 28


# ---------------------------------------------------------------- machine

def win_form(linux_path):
    return "C:" + linux_path.replace("/", "\\")


class Machine:
    """The output server a case runs on, with its settings files."""

    def __init__(self, root):
        self.root = root
        self.computer = b"OUTSRV"
        self.use_unc = None                       # None: key absent (default 1)
        self.mac = None                           # (MACPath, WINPath)
        self.connections = [(b"Z", b"\\\\RIP\\proofs"), (b"X", b"\\\\RIP\\data")]
        self.unc = {b"\\\\RIP\\data": root + "/ripdata", b"\\\\RIP\\proofs": root + "/ripproofs"}
        self.shares = {
            b"OUTSRV": [(b"JOBS", win_form(root + "/jobs").encode())],
            b"RIP": [(b"data", b"d:\\data"), (b"ADMIN$", b"C:\\"), (b"PROOFS", b"E:\\PROOFS\\")],
        }
        self.inf = {}                             # network path of a page: ColorValue4 or None

    def env(self):
        return plymodel.Env(self.computer, 1 if self.use_unc is None else self.use_unc,
                            self.mac, self.connections, self.shares, self.inf)

    def platform_ini(self):
        lines = ["[Machine]", "ComputerName=" + self.computer.decode(), "", "[Connections]"]
        lines += ["%s=%s" % (k.decode(), v.decode()) for k, v in self.connections]
        lines += ["", "[UNC]"] + ["%s=%s" % (k.decode(), v) for k, v in self.unc.items()]
        for comp, shares in self.shares.items():
            lines += ["", "[Shares]" if comp == self.computer else "[Shares.%s]" % comp.decode()]
            lines += ["%s=%s" % (n.decode(), p.decode()) for n, p in shares]
        return "\r\n".join(lines) + "\r\n"

    def tovra_ini(self):
        lines = []
        if self.mac:
            lines += ["[MACPathMap]", "MACPath=" + self.mac[0].decode(),
                      "WINPath=" + self.mac[1].decode()]
        if self.use_unc is not None:
            lines += ["[System]", "UseUNCPathName=%d" % self.use_unc]
        return "\r\n".join(lines) + "\r\n"

    def linux_of(self, net):
        """Where a network or local path of this machine lives (the forms fixtures use)."""
        p = net.replace(b"/", b"\\")
        for prefix, folder in self.unc.items():
            if p.lower().startswith(prefix.lower() + b"\\"):
                return folder + "/" + p[len(prefix) + 1:].decode().replace("\\", "/")
        mine = b"\\\\" + self.computer + b"\\"
        if p.lower().startswith(mine.lower()):
            share, _, rest = p[len(mine):].partition(b"\\")
            local = dict((n.lower(), v) for n, v in self.shares[self.computer])[share.lower()]
            p = local.rstrip(b"\\") + b"\\" + rest
        if p[:3].upper() == b"C:\\":
            return p[2:].decode().replace("\\", "/")
        raise ValueError("no Linux place for %r" % net)

    def inf_files(self):
        """{Linux path: text} of the page-information files."""
        out = {}
        for net, value in self.inf.items():
            text = "[IMAGE]\r\nResolution=2400\r\n"
            if value is not None:
                text += "ColorValue4=%s\r\n" % value.decode()
            out[self.linux_of(net + b".inf")] = text
        return out


# ---------------------------------------------------------------- records

def header(version=65636, check=None, magic=b"ZMEW"):
    return {"magic": magic, "version": version, "check": check}


def folio(w=841.89, h=1190.55, res=2400.0, ruling=150.0):
    return dict(type=0, width=w, height=h, resolution=res, ruling=ruling)


def image(t, path, rect1=(36.0, 36.0, 631.28, 877.89), rect2=(0.0, 0.0, 595.28, 841.89),
          rot=0, colour=None):
    r = dict(type=t, path=path, rect1=list(rect1), rect2=list(rect2), rotation=rot)
    if colour is not None:
        r["colour"] = colour
    return r


def s(t, text):
    return dict(type=t, text=text)


def drive(letter, name):
    return dict(type=7, drive=letter, name=name)


def rip_head(computer=b"RIP", drives=((b"X:", b"\\\\RIP\\data"),), extra=()):
    """Header records as the RIP-side writer puts them after the folio start."""
    recs = [drive(d, n) for d, n in drives]
    recs.append(s(12, computer))
    recs.append(dict(type=35))
    recs += list(extra)
    return recs


def layout(items, head=None, fol=None, version=65636, check=None, magic=b"ZMEW"):
    recs = [fol or folio()] + (rip_head() if head is None else head) + items + [dict(type=1)]
    return P.encode(header(version, check, magic), recs)


def seps(job, colours=True, folder=b"X:\\jobs\\"):
    """The four separations of a page: job.1CX .. job.1KX."""
    out = []
    for n, (sep, rot) in enumerate(((b"C", 0), (b"M", 90), (b"Y", 180), (b"K", 270)), 1):
        path = folder + job + b"\\" + job + b".1" + sep + b"X"
        out.append(image(16, path, rot=rot, colour=n) if colours else image(2, path, rot=rot))
    return out


def net(path):
    """Network form of an X: path of the writing computer."""
    return b"\\\\RIP\\data" + path[2:]


# ---------------------------------------------------------------- cases

CASES = []


def case(mode="dump", path_form="linux"):
    def deco(fn):
        CASES.append((fn.__name__, mode, path_form, fn))
        return fn
    return deco


@case("rewrite")
def cmyk_pages(m):
    """Four coloured separations; drive table; first page without ColorValue4."""
    pages = seps(b"JOB")
    m.inf[net(pages[0]["path"])] = None
    m.inf[net(pages[1]["path"])] = b"12,34,56,78"
    m.inf[net(pages[2]["path"])] = b"1,1,1,1"
    head = [drive(b"X:", b"\\\\RIP\\data"), drive(b"Y:", b"\\\\"), drive(b"z:", b"\\\\RIP\\proofs"),
            s(12, b"RIP"), dict(type=35)]
    return layout(pages, head)


@case(path_form="windows")
def plain_pages(m):
    """Four separations without colour numbers: letter X; version 100."""
    return layout(seps(b"JOB", colours=False), version=100)


@case()
def single_cyan(m):
    """One cyan page, lower-case drive, '/' separators; a placed image is no page."""
    items = [image(2, b"x:/jobs/JOB/JOB.1cx"),
             dict(type=17, x0=10.0, y0=10.0, x1=100.0, y1=10.0, tint=1.0, width=0.5, colour=4),
             image(10, b"X:\\logos\\logo.tif", rot=ROT_FLAG | 45)]
    m.inf[b"\\\\RIP\\data\\jobs\\JOB\\JOB.1cx"] = b"0,0,0,100"
    return layout(items)


@case()
def spot_orange(m):
    """Spot separation pages named JOB_Orange.nSX."""
    return layout([image(2, b"X:\\jobs\\JOB\\JOB_Orange.1SX"),
                   image(2, b"X:\\jobs\\JOB\\JOB_Orange.2SX")])


@case()
def spot_mixed_die(m):
    """Two different spots give X; a separation name record replaces the name."""
    return layout([image(2, b"X:\\jobs\\JOB\\JOB_Orange.1SX"),
                   image(2, b"X:\\jobs\\JOB\\JOB_Green.1SX")],
                  rip_head(extra=[s(31, b"Die")]))


@case("rewrite")
def spot_numbered(m):
    """Coloured spot pages, ink slots, colour numbers beyond 15."""
    items = [image(16, b"X:\\jobs\\JOB\\JOB.1KX", colour=4),
             image(16, b"X:\\jobs\\JOB\\JOB_Orange.1SX", colour=5),
             image(16, b"X:\\jobs\\JOB\\JOB_Pantone 300.1SX", colour=0x10006),
             image(16, b"X:\\jobs\\JOB\\JOB_Late.1SX", colour=5),
             dict(type=17, x0=1.0, y0=2.0, x1=3.0, y1=4.0, tint=1.0, width=0.25, colour=5),
             dict(type=17, x0=1.0, y0=2.0, x1=3.0, y1=9.0, tint=1.0, width=0.25, colour=21),
             dict(type=18, x0=1.0, y0=2.0, x1=3.0, y1=9.0, tint=0.5, colour=-1)]
    extra = [dict(type=33, slot=5, value=0x0080FF00), dict(type=33, slot=0, value=7),
             dict(type=33, slot=16, value=8), dict(type=33, slot=6, value=-16777216),
             dict(type=33, slot=3, value=0x000000FF)]
    return layout(items, rip_head(extra=extra))


@case("rewrite")
def marks(m):
    """Every mark and text kind; clamping and dropping against a 600 x 400 folio."""
    items = [
        image(16, b"X:\\jobs\\MJ\\MJ.1KX", colour=4),
        dict(type=3, x0=10.0, y0=20.0, x1=300.0, y1=20.0, tint=1.0, width=0.3),
        dict(type=17, x0=-10.0, y0=50.0, x1=700.0, y1=500.0, tint=0.5, width=-1.0, colour=1),
        dict(type=3, x0=10.0, y0=10.0, x1=10.0, y1=10.0, tint=1.0, width=1.0),     # dropped
        dict(type=3, x0=-5.0, y0=-5.0, x1=-1.0, y1=-9.0, tint=1.0, width=1.0),     # dropped
        dict(type=3, x0=0.0, y0=0.0, x1=600.0, y1=400.0, tint=1.0, width=400.5),
        dict(type=3, x0=1.0, y0=1.0, x1=2.0, y1=2.0, tint=1.0, width=400.0),
        dict(type=4, x0=5.0, y0=5.0, x1=50.0, y1=25.0, tint=0.25),
        dict(type=18, x0=-20.0, y0=380.0, x1=20.0, y1=420.0, tint=1.0, colour=2),
        dict(type=4, x0=30.0, y0=5.0, x1=30.0, y1=25.0, tint=1.0),                 # dropped
        dict(type=18, x0=700.0, y0=5.0, x1=800.0, y1=25.0, tint=1.0, colour=2),    # dropped
        dict(type=8, x=100.0, y=100.0, diameter=20.0, tint=1.0, width=0.5),
        dict(type=20, x=120.0, y=100.0, diameter=400.0, tint=1.0, width=9.0, colour=3),
        dict(type=5, x=10.0, y=300.0, diameter=8.0, tint=0.75),
        dict(type=19, x=30.0, y=300.0, diameter=8.0, tint=1.0, colour=4),
        dict(type=26, x=50.0, y=300.0, diameter=6.0, tint=0.5),
        dict(type=5, x=0.0, y=0.0, diameter=450.0, tint=1.0),                      # dropped
        dict(type=19, x=0.0, y=0.0, diameter=-1.0, tint=1.0, colour=1),            # dropped
        dict(type=11, mode=0, tint=1.0, width=0.0,
             points=[10.0, 10.0, 50.0, 10.0, 30.0, 40.0]),
        dict(type=21, mode=2, tint=0.5, width=1.5, points=[1.0, 2.0, 3.0, 4.0, 5.0], colour=1),
        dict(type=11, mode=1, tint=1.0, width=1.0, points=[]),
        dict(type=6, font=b"Helvetica", size=8.0, x=10.0, y=390.0, text=b"JOB page 1"),
        dict(type=22, font=b"Times-Roman", size=6.0, x=10.0, y=380.0, text=b"Caf\xe9", colour=2),
        dict(type=24, font=b"Courier", size=7.0, x=590.0, y=10.0, text=b"Cyan 150 lpi",
             box=[580.0, 5.0, 600.0, 200.0], mode=90),
        dict(type=25, font=b"", size=9.5, x=1.0, y=2.0, text=b"", box=[0.0, 0.0, 1.0, 1.0],
             mode=-45, colour=3),
    ]
    return layout(items, fol=folio(600.0, 400.0, 1270.0, 133.0))


@case("rewrite")
def header_records(m):
    """Header records of every kind; most of them are not written back."""
    page = b"X:\\jobs\\HJ\\HJ.1CX"
    extra = [s(13, b"second header"), dict(type=14), dict(type=15), dict(type=27, value=2.5),
             s(29, b"Proof Set A"), s(31, b"Die"), s(32, b"text 32"), dict(type=40, value=-7),
             dict(type=34, value=0.0),
             s(43, b"first job text"), s(37, b"second job text"), s(44, b"third"),
             s(41, b"fourth \xe4"),
             dict(type=46, stored=net(page), replacement=b"C:\\alt\\one.1CX"),
             dict(type=46, stored=b"\\\\RIP\\data\\logos\\logo.tif", replacement=b"C:\\alt\\logo.tif"),
             dict(type=46, stored=b"\\\\rip\\DATA\\jobs\\hj\\hj.1cx", replacement=b"C:\\alt\\two.1CX"),
             dict(type=47, value=5), dict(type=65, value=-5), dict(type=66, a=b"a", b=b"bb"),
             dict(type=49, value=100.05, extra=3.0), dict(type=50, value=50.0, extra=0.0),
             dict(type=51, value=101.25, extra=1.0),
             dict(type=67, entries=[[b"Cyan", [1, 2, 3, 4]], [b"Orange", [0, 128, 255, 0]]])]
    items = [image(2, page), image(10, b"X:\\logos\\logo.tif")]
    return layout(items, rip_head(extra=extra))


@case("rewrite")
def rotation_reversed(m):
    """Rotation sense 1: rotations are counted the other way, and back on writing."""
    items = [image(2, b"X:\\jobs\\RJ\\RJ.1CX", rot=ROT_FLAG | 144),
             image(2, b"X:\\jobs\\RJ\\RJ.1MX", rot=0),
             image(16, b"X:\\jobs\\RJ\\RJ.1YX", rot=90, colour=3),
             image(23, b"X:\\jobs\\RJ\\logo.tif", rot=(7 << 28) | 10, colour=4)]
    return layout(items, rip_head(extra=[dict(type=34, value=1.0)]))


@case("rewrite")
def rotation_flags(m):
    """Rotation sense 0.5 reverses nothing; placement flags and unused bits are not written."""
    items = [image(2, b"X:\\jobs\\RJ\\RJ.1CX", rot=ROT_FLAG | 144),
             image(2, b"X:\\jobs\\RJ\\RJ.1MX", rot=0x00FF0000 | 45),
             image(2, b"X:\\jobs\\RJ\\RJ.1YX", rot=-0x80000000 | (2 << 28) | 30)]
    return layout(items, rip_head(extra=[dict(type=34, value=0.5)]))


@case("rewrite")
def mac_paths(m):
    """Macintosh stored paths under a configured prefix."""
    m.mac = (b"Server HD:Jobs", b"\\\\RIP\\data/macjobs")
    m.use_unc = 1
    m.inf[b"\\\\RIP\\data\\macjobs\\MJOB\\MJOB.1CX"] = b"1,2,3,4"
    items = [image(2, b"server hd:jobs:MJOB:MJOB.1CX"), image(2, b"Other HD:MJOB:MJOB.1MX")]
    return layout(items, magic=b"ZMEM")


@case()
def mac_unconfigured(m):
    """Macintosh mode without a prefix: only paths beginning with ':' are mapped."""
    items = [image(2, b":MJOB:MJOB.1CX"), image(2, b"Server HD:Jobs:MJOB:MJOB.1KX")]
    return layout(items, magic=b"ZMEM")


@case()
def other_magic(m):
    """A magic that is neither ZMEW nor ZMEM reads like ZMEW."""
    m.mac = (b"Server HD:Jobs", b"\\\\RIP\\data\\macjobs")
    return layout([image(2, b"Server HD:Jobs:MJOB:MJOB.1CX")], magic=b"PLY1")


@case("rewrite")
def version_1296(m):
    return layout(seps(b"VJ"), version=1296, check=256)


@case("rewrite")
def version_flags_1296_check_288(m):
    """Version flags above a 1296 format; check word at its upper limit, written as 256."""
    return layout(seps(b"VJ")[:1], version=0x10000 | 1296, check=288)


@case()
def version_1295_no_check(m):
    return layout(seps(b"VJ")[:1], version=1295)


@case()
def check_word_289(m):
    return layout(seps(b"VJ")[:1], version=1296, check=289)


@case()
def check_word_255(m):
    return layout(seps(b"VJ")[:1], version=1296, check=255)


@case()
def check_word_missing(m):
    return P.encode(header(1296), [])


@case("rewrite")
def folios_named(m):
    """Three folios: empty name record, a name, a name given before its folio."""
    recs = [folio(600.0, 800.0, 2400.0, 150.0), s(9, b"")] + rip_head() + \
        [image(16, b"X:\\jobs\\FJ\\FJ.1CX", colour=1), dict(type=1),
         folio(700.0, 900.0, 1200.0, 120.0), s(9, b"Back"),
         image(16, b"X:\\jobs\\FJ\\FJ.2CX", colour=1),
         dict(type=3, x0=0.0, y0=0.0, x1=700.0, y1=900.0, tint=1.0, width=1.0), dict(type=1),
         s(9, b"Third"), folio(500.0, 500.0, 2540.0, 175.0),
         dict(type=24, font=b"Helvetica", size=12.0, x=1.0, y=1.0, text=b"third",
              box=[0.0] * 4, mode=0), dict(type=1)]
    return P.encode(header(), recs)


@case()
def many_folios(m):
    """22 folios: only 20 carry names; the last two are added without one."""
    recs = []
    for i in range(22):
        recs.append(folio(100.0 + i, 200.0, 600.0, 85.0))
        if i == 5:
            recs.append(s(9, b"Five"))
        recs.append(dict(type=3, x0=0.0, y0=float(i), x1=50.0, y1=float(i), tint=1.0, width=1.0))
        recs.append(dict(type=1))
    return P.encode(header(), recs)


@case()
def folio_name_at_20(m):
    """A folio-name record at folio index 20 is ignored; the layout reads whole."""
    recs = []
    for i in range(20):
        recs += [folio(), dict(type=1)]
    recs += [s(9, b"Twenty"), folio(), dict(type=1)]
    return P.encode(header(), recs)


@case()
def share_fallback(m):
    """Paths that no drive maps are found in the writing computer's share table."""
    items = [image(2, b"D:\\DATA\\SHJOB\\SHJOB.1CX"), image(2, b"E:\\PROOFS\\PJOB\\PJOB.1MX"),
             image(2, b"F:\\other\\OJOB\\OJOB.1YX")]
    return layout(items)


@case()
def unc_off(m):
    """UseUNCPathName 0: network names become local paths where they can."""
    m.use_unc = 0
    m.shares[b"RIP"] = [(b"PROOFS", b"E:\\PROOFS\\")]
    m.inf[b"\\\\OUTSRV\\JOBS\\LJOB\\LJOB.1CX"] = b"5,6,7,8"
    head = rip_head(drives=[(b"X:", b"\\\\RIP\\data"), (b"Y:", b"\\\\OUTSRV\\JOBS")])
    items = [image(2, b"Y:\\LJOB\\LJOB.1CX"), image(2, b"X:\\jobs\\LJOB\\LJOB.1MX"),
             image(2, b"E:\\PROOFS\\PJOB\\PJOB.1YX")]
    return layout(items, head)


@case()
def local_share(m):
    """A network name of this computer's own share; ColorValue4 found through it."""
    m.inf[b"\\\\OUTSRV\\JOBS\\LJOB\\LJOB.1KX"] = b"-1,0,255,7"
    head = rip_head(computer=b"OUTSRV", drives=[(b"Y:", b"\\\\OUTSRV\\JOBS")])
    return layout([image(2, b"Y:\\LJOB\\LJOB.1KX")], head)


@case("rewrite")
def long_strings(m):
    """Strings longer than their fields are cut."""
    extra = [s(43, b"a" * 200), s(37, b"b" * 128), s(44, b"c" * 127),
             dict(type=46, stored=b"S" * 300, replacement=b"R" * 256)]
    items = [image(2, b"C:\\zmnone\\" + b"p" * 300 + b".1CX"),
             dict(type=24, font=b"F" * 200, size=5.0, x=1.0, y=1.0, text=b"T" * 300,
                  box=[0.0] * 4, mode=0),
             dict(type=6, font=b"G" * 132, size=5.0, x=1.0, y=1.0, text=b"U" * 256)]
    return layout(items, rip_head(extra=extra))


@case()
def nonfinite_items(m):
    """Items holding a non-finite double are dropped; reading goes on."""
    items = [
        dict(type=17, x0=1.0, y0=1.0, x1=5.0, y1=5.0, tint=1.0, width=1.0, colour=4),
        dict(type=3, x0=NAN, y0=1.0, x1=5.0, y1=5.0, tint=1.0, width=1.0),
        dict(type=4, x0=1.0, y0=1.0, x1=5.0, y1=5.0, tint=INF),
        dict(type=5, x=NAN, y=1.0, diameter=5.0, tint=1.0),
        dict(type=8, x=1.0, y=1.0, diameter=5.0, tint=1.0, width=-INF),
        dict(type=11, mode=0, tint=1.0, width=1.0, points=[1.0, NAN]),
        dict(type=24, font=b"F", size=INF, x=1.0, y=1.0, text=b"t", box=[0.0] * 4, mode=0),
        dict(type=6, font=b"F", size=1.0, x=1.0, y=NAN, text=b"t"),
        image(23, b"X:\\jobs\\NJ\\logo.tif", rect2=(0.0, NAN, 1.0, 1.0), colour=4),
        dict(type=3, x0=2.0, y0=2.0, x1=6.0, y1=6.0, tint=1.0, width=1.0),
    ]
    return layout(items)


@case()
def nonfinite_folio(m):
    """A folio start with an infinite height fails the read."""
    return P.encode(header(), [s(12, b"RIP"), dict(type=35),
                               folio(600.0, INF), dict(type=3, x0=1.0, x1=5.0), dict(type=1)])


@case()
def open_folio_at_end(m):
    """No folio-end record: the read fails but keeps the folio (without a name)."""
    return P.encode(header(), [folio(), dict(type=35), image(2, b"X:\\jobs\\OJ\\OJ.1CX")])


@case()
def record0_while_open(m):
    """A folio start while a folio is open ends that folio first."""
    return P.encode(header(), [folio(100.0, 100.0), dict(type=4, x0=1.0, y0=1.0, x1=9.0, y1=9.0),
                               folio(200.0, 200.0), dict(type=4, x0=2.0, y0=2.0, x1=9.0, y1=9.0),
                               dict(type=1)])


@case()
def stray_folio_ends(m):
    """Folio-end records without an open folio are ignored."""
    return P.encode(header(), [dict(type=1), folio(), dict(type=35), dict(type=1), dict(type=1)])


@case()
def item_after_folio_end(m):
    """An item after the folio end goes to the folio read last."""
    return P.encode(header(), [folio(), dict(type=1),
                               dict(type=3, x0=0.0, y0=0.0, x1=50.0, y1=50.0, tint=1.0)])


@case()
def unknown_type_38(m):
    """Record type 38 stops the read with "Unknown type"."""
    return P.encode(header(), [folio(), dict(type=35), dict(type=1), dict(type=38, payload=b""),
                               s(13, b"never read"), folio(), dict(type=1)])


@case()
def unknown_type_in_folio(m):
    return P.encode(header(), [folio(), image(2, b"X:\\jobs\\UJ\\UJ.1CX"),
                               dict(type=-1, payload=b"\0" * 8), dict(type=1)])


@case()
def fanout_illegal(m):
    """An illegal fan-out fails the read, but reading goes on."""
    return layout([image(2, b"X:\\jobs\\FO\\FO.1CX")],
                  rip_head(extra=[dict(type=49, value=151.0, extra=0.0),
                                  dict(type=52, value=99.0, extra=0.0)]))


@case()
def fanout_nan(m):
    return layout([dict(type=3, x0=1.0, y0=1.0, x1=5.0, y1=5.0)],
                  rip_head(extra=[dict(type=50, value=NAN, extra=0.0)]))


@case()
def rotation_sense_above_1(m):
    return P.encode(header(), [s(12, b"RIP"), dict(type=34, value=1.5), s(13, b"never read"),
                               folio(), dict(type=1)])


@case()
def item_before_folio(m):
    return P.encode(header(), [s(12, b"RIP"), image(2, b"X:\\a.1CX"), folio(), dict(type=1)])


@case()
def drive_letter_bad(m):
    return P.encode(header(), [drive(b"1:", b"\\\\RIP\\data"), folio(), dict(type=1)])


@case()
def cut_ink_slot(m):
    """A header record cut by the end of the file leaves its value at zero."""
    return P.encode(header(), [folio(), dict(type=1), dict(raw=P.i32(33) + P.i32(5))])


@case()
def cut_image(m):
    """An image record cut after its first rectangle: kept with zero fields; folio open."""
    data = P.encode(header(), [folio(), image(2, b"X:\\jobs\\CJ\\CJ.1CX")])
    return data[:-(32 + 4)]


@case()
def trailing_bytes(m):
    """Fewer than four bytes after the last record end the loop."""
    return P.encode(header(), [folio(), dict(type=1), dict(raw=b"\x01\x00")])


@case()
def negative_string_length(m):
    return P.encode(header(), [dict(raw=P.i32(12) + P.i32(-5) + b"RIP"), folio(), dict(type=1)])


@case()
def string_longer_than_file(m):
    return P.encode(header(), [folio(), dict(type=1),
                               dict(raw=P.i32(13) + P.i32(1000) + b"short")])


@case()
def path_length_in_folio(m):
    """An image path longer than the file, inside an open folio."""
    return P.encode(header(), [folio(), dict(type=3, x0=0.0, x1=5.0, tint=1.0),
                               dict(raw=P.i32(2) + P.i32(0x7FFFFFFF) + b"X:\\")])


@case()
def path_count_negative(m):
    return P.encode(header(), [folio(), dict(type=11, mode=0, tint=1.0, width=1.0,
                                             points=[1.0, 2.0], n=-2)])


@case()
def path_count_huge(m):
    return P.encode(header(), [folio(), dict(type=21, mode=0, tint=1.0, width=1.0,
                                             points=[1.0, 2.0], n=0x20000000, colour=1)])


@case()
def colour_table_negative(m):
    return P.encode(header(), [dict(type=67, entries=[], n=-1), folio(), dict(type=1)])


@case()
def colour_table_huge(m):
    return P.encode(header(), [dict(type=67, entries=[[b"Cyan", [0, 0, 0, 0]]], n=0x7FFFFFFF),
                               folio(), dict(type=1)])


@case()
def short_header(m):
    return b"ZME"


@case()
def magic_only(m):
    return b"ZMEW"


@case()
def empty_file(m):
    return b""


@case()
def missing_file(m):
    return None


def build(name, root):
    """-> (mode, path_form, Machine, bytes or None) of one case."""
    for n, mode, path_form, fn in CASES:
        if n == name:
            m = Machine(root)
            return mode, path_form, m, fn(m)
    raise KeyError(name)


def names():
    return [n for n, _, _, _ in CASES]


def write_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    root = "/tmp/zmply"
    count = 0
    for n in names():
        data = build(n, root)[3]
        if data is None:
            continue
        if len(data) >= 8192:
            raise SystemExit("fixture %s is %d bytes" % (n, len(data)))
        with open(os.path.join(folder, n + ".ply"), "wb") as f:
            f.write(data)
        count += 1
    print("wrote %d files to %s" % (count, folder))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus", metavar="DIR", help="write the seed corpus into DIR")
    ap.add_argument("--list", action="store_true", help="list the cases")
    args = ap.parse_args()
    if args.list:
        for n, mode, _, fn in CASES:
            print("%-30s %-8s %s" % (n, mode, (fn.__doc__ or "").strip().split("\n")[0]))
    elif args.corpus:
        write_corpus(args.corpus)
    else:
        ap.print_help()
    return 0


if __name__ == "__main__":
    sys.exit(main())
