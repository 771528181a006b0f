#!/usr/bin/env python3
"""Self-test of the PLY encoder/decoder and of the reader model.

    python3 tools/ply/plyfmt_selftest.py
"""

import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_fixtures as F  # noqa: E402
import plyfmt as P  # noqa: E402
import plymodel as M  # noqa: E402

ROOT = "/tmp/zmply"

# Fixtures that break the file layout itself, and where the decoder must say so.
MALFORMED = {
    "check_word_missing": ("check word", 8),
    "unknown_type_38": ("unknown record type 38", None),
    "unknown_type_in_folio": ("unknown record type -1", None),
    "cut_ink_slot": ("value of record 33", None),
    "cut_image": ("rect2 of record 2", None),
    "trailing_bytes": ("record type", None),
    "negative_string_length": ("negative text of record 12 count -5", 12),
    "string_longer_than_file": ("count 1000", None),
    "path_length_in_folio": ("path of record 2 count 2147483647 larger", None),
    "path_count_negative": ("negative points of record 11 count -2", None),
    "path_count_huge": ("points of record 21 count 536870912 larger", None),
    "colour_table_negative": ("negative entries of record 67 count -1", 12),
    "colour_table_huge": ("entries of record 67 count 2147483647 larger", 12),
    "short_header": ("magic", 0),
    "magic_only": ("version word", 4),
    "empty_file": ("magic", 0),
}


def fixtures():
    for name in F.names():
        data = F.build(name, ROOT)[3]
        if data is not None:
            yield name, data


class RoundTrip(unittest.TestCase):
    def test_fixtures(self):
        for name, data in fixtures():
            with self.subTest(name):
                if name in MALFORMED:
                    fragment, offset = MALFORMED[name]
                    with self.assertRaises(P.PlyError) as cm:
                        P.decode(data)
                    self.assertIn(fragment, str(cm.exception))
                    if offset is not None:
                        self.assertEqual(cm.exception.offset, offset)
                    continue
                header, records = P.decode(data)
                self.assertEqual(P.encode(header, records), data)
                via_json = P.from_json(json.loads(json.dumps(P.to_json(header, records))))
                self.assertEqual(P.encode(*via_json), data)

    def test_every_listed_fixture_decodes_or_is_known_malformed(self):
        for name, data in fixtures():
            if name not in MALFORMED:
                P.decode(data)
        self.assertLessEqual(set(MALFORMED), set(F.names()))


class Layout(unittest.TestCase):
    """Byte layouts assembled by hand, against the encoder."""

    CASES = [
        ({"magic": b"ZMEW", "version": 1296, "check": 256}, [],
         b"ZMEW" + struct.pack("<ii", 1296, 256)),
        (None, [dict(type=16, path=b"a.1CX", rect1=[1, 2, 3, 4], rect2=[5, 6, 7, 8],
                     rotation=90, colour=3)],
         struct.pack("<ii5s4d4dii", 16, 5, b"a.1CX", 1, 2, 3, 4, 5, 6, 7, 8, 90, 3)),
        (None, [dict(type=21, mode=2, tint=0.5, width=1.0, points=[1.0, 2.0], colour=7)],
         struct.pack("<iiddi2di", 21, 2, 0.5, 1.0, 2, 1.0, 2.0, 7)),
        (None, [dict(type=25, font=b"F", size=1.0, x=2.0, y=3.0, text=b"ab",
                     box=[4.0, 5.0, 6.0, 7.0], mode=45, colour=1)],
         struct.pack("<ii1sdddi2s4dii", 25, 1, b"F", 1, 2, 3, 2, b"ab", 4, 5, 6, 7, 45, 1)),
        (None, [dict(type=67, entries=[[b"Cyan", [1, 2, 3, 4]]])],
         struct.pack("<iii4s4i", 67, 1, 4, b"Cyan", 1, 2, 3, 4)),
        (None, [dict(type=7, drive=b"X:", name=b"\\\\s\\d"), dict(type=26, x=1, y=2,
                                                                 diameter=3, tint=4)],
         struct.pack("<ii2si5s", 7, 2, b"X:", 5, b"\\\\s\\d") + struct.pack("<i4d", 26, 1, 2, 3, 4)),
    ]

    def test_layouts(self):
        for header, records, expected in self.CASES:
            with self.subTest(expected[:8]):
                got = P.encode_header(header) if header else b"".join(
                    P.encode_record(r) for r in records)
                self.assertEqual(got, expected)


class ReaderModel(unittest.TestCase):
    """Examples the layout reader is known by, against the model."""

    def read(self, records, env=None, version=100):
        data = P.encode({"magic": b"ZMEW", "version": version}, records)
        return M.read(data, b"C:\\a.ply", env or M.Env(b"ME"))

    def test_examples(self):
        f = F.folio(600.0, 800.0)
        end = dict(type=1)
        cases = [
            ("rotation 144 with a flag",
             [f, F.image(2, b"a.1CX", rot=F.ROT_FLAG | 144), end],
             lambda L: (L.folios[0][1]["rotation"], L.folios[0][1]["flags"]), (144, 1)),
            ("rotation reversed",
             [dict(type=34, value=1.0), f, F.image(2, b"a.1CX", rot=F.ROT_FLAG | 144), end],
             lambda L: L.folios[0][1]["rotation"], 216),
            ("letters differ", [f, F.image(2, b"a.1KX"), F.image(2, b"a.1CX"), end],
             lambda L: L.letter, b"X"),
            ("colour names 4, 1, 4",
             [f, *[dict(type=17, x0=0.0, x1=1.0, colour=c) for c in (4, 1, 4)], end],
             lambda L: M.colour_names(L, L.folios), b"Black,Cyan"),
            ("spot and separation name",
             [dict(type=31, text=b"Die"), f, F.image(2, b"D:\\jobs\\JOB\\JOB_Orange.1SX"), end],
             lambda L: (L.spot_name, M.separation_name(L)), (b"Orange", b"Die")),
            ("fan-out", [dict(type=49, value=100.05)],
             lambda L: round(L.fanout[0], 12), 0.05),
            ("folio names", [f, end, f, end], lambda L: L.folio_names[:2], [b"Folio0", b"Folio1"]),
            ("names past the twentieth folio",
             [f, end] * 20 + [dict(type=9, text=b"Twenty"), f, end],
             lambda L: (len(L.folios), L.folio_names[19], len(L.folio_names)), (21, b"Folio19", 20)),
            ("a cyan plate names only Cyan",
             [f, dict(type=26, x=0.0, y=0.0, diameter=1.0), F.image(16, b"a.1CX", colour=1), end],
             lambda L: M.colour_names(L, L.folios), b"Cyan"),
            ("line clamped", [f, dict(type=3, x0=-5.0, y0=10.0, x1=900.0, y1=10.0, width=-1.0), end],
             lambda L: [L.folios[0][1][k] for k in ("x0", "x1", "width")], [0.0, 600.0, 0.0]),
        ]
        for title, records, get, expected in cases:
            with self.subTest(title):
                self.assertEqual(get(self.read(records).layout), expected)

    def test_path_functions(self):
        self.assertEqual(M.map_mac_path(b"Server HD:Jobs:A:a.1CX", b"Server HD:Jobs:",
                                        b"\\\\srv\\jobs"), b"\\\\srv\\jobs\\A\\a.1CX")
        self.assertEqual(M.spot_name_from_path(b"D:\\jobs\\JOB\\JOB_Orange.1SX"), b"Orange")
        drives = {b"X": b"\\\\rip\\data"}
        self.assertEqual(M.map_stored_path(b"x:/jobs/a.1CX", drives, M.Env(b"ME"))[:3],
                         (b"\\\\rip\\data\\jobs\\a.1CX", b"x:\\jobs\\a.1CX",
                          b"\\\\rip\\data\\jobs\\a.1CX"))
        self.assertIsNone(M.unc_to_local_path(b"\\\\srv\\share", M.Env(b"ME")))

    def test_bad_check_word_and_unknown_type(self):
        data = P.encode({"magic": b"ZMEW", "version": 1296, "check": 289}, [])
        self.assertEqual(M.read(data, b"p", M.Env(b"ME")).ok, 0)
        res = self.read([dict(type=38, payload=b"")])
        self.assertEqual((res.ok, res.layout.error_text), (0, b"Unknown type"))


if __name__ == "__main__":
    unittest.main()
