"""What CPlyLayout::Read and CPlyLayout::Write must produce, modelled in Python.

The model reads the PLY bytes itself, field by field, the way the layout
reader works (short reads leave fields at zero, strings are cut to their
fields, mapping of stored paths through the writing computer's drive table,
share table and the Macintosh prefix), and builds the JSON that
`ply_tool dump` prints.  The writer model gives the records that
CPlyLayout::Write must put into the file for a layout.

Refusals of hostile input follow our reader's choices: negative or oversized
string lengths and counts, an item before the first folio, a drive letter
outside A..Z, a non-finite folio start and a rotation sense above 1 fail the
read; an item with a non-finite double is dropped and reading goes on.  Only
the first 20 folios carry names: a name record at folio 20 or later is read
and ignored.
"""

import math
import re
import struct

IMAGE_TYPES = (2, 10, 16, 23)
PAGE_TYPES = (2, 16)
COLOURED = (16, 23, 17, 18, 20, 19, 22, 25, 21)
JOB_TEXT_INDEX = {43: 0, 37: 1, 44: 2, 41: 3}   # first .. fourth job text
ITEM_TYPES = (2, 10, 16, 23, 3, 17, 4, 18, 8, 20, 5, 19, 26, 6, 22, 24, 25, 11, 21)


class Env:
    """The machine the reader runs on.

    computer: this computer's name.  use_unc: [System] UseUNCPathName.
    mac: (MACPath, WINPath) of [MACPathMap] or None.  connections: list of
    (letter, network name) of this computer's drive connections.  shares:
    {COMPUTER: [(share, local path)]} as share queries answer them (this
    computer's own under its name).  inf: {network path of a page: ColorValue4
    text, or None for a page-information file without the key}.
    """

    def __init__(self, computer, use_unc=1, mac=None, connections=(), shares=None, inf=None):
        self.computer = computer
        self.use_unc = use_unc
        self.mac = mac
        self.connections = list(connections)
        self.shares = {k.upper(): list(v) for k, v in (shares or {}).items()}
        self.inf = {norm_path(k + b".inf"): v for k, v in (inf or {}).items()}


def norm_path(p):
    return p.replace(b"/", b"\\").lower()


def lower(b):
    return b.lower()


# ---------------------------------------------------------------- matchers

class DontCare:
    """A field the file does not determine for this case."""

    def __repr__(self):
        return "<any>"


class AnyOf:
    def __init__(self, options):
        self.options = options

    def __repr__(self):
        return "one of %r" % (self.options,)


class FoliosAfterFailure:
    """Folios of a read that stopped inside the loop.

    The folios closed before the failure are determined.  Whether the folio
    still open is added, and whether an item record cut by the failure left
    its item behind, is not.
    """

    def __init__(self, closed, open_items, cur_index, partial):
        self.closed = closed
        self.open_items = open_items      # None when no folio was open
        self.cur_index = cur_index        # folio holding the failing item
        self.partial = partial

    def alternatives(self):
        alts = [self.closed]
        if self.open_items is not None:
            alts.append(self.closed + [self.open_items])
        return alts

    def __repr__(self):
        return "closed folios %r (open folio optional)" % (self.closed,)


# ---------------------------------------------------------------- layout

class Layout:
    def __init__(self):
        self.error_text = b""
        self.version = 0
        self.file_path = b""
        self.writing_computer = b""
        self.text13 = b""
        self.text32 = b""
        self.proof_calibration = b""
        self.separation_name = b""
        self.flag14 = self.flag15 = self.flag35 = 0
        self.folio = [0.0, 0.0, 0.0, 0.0]
        self.drives = {}
        self.folio_names = [b""] * 20
        self.colour_number_flag = 0
        self.letter = b""
        self.spot_name = b""
        self.value27 = 0.0
        self.rotation_sense = 0.0
        self.value40 = 0
        self.ink_slots = [0] * 16
        self.ink_set = [0] * 16
        self.ink_slot_flag = 0
        self.spot_names = [b""] * 16
        self.colour_table = []
        self.cv4 = [-1, -1, -1, -1]
        self.job_texts = [b""] * 4
        self.alt_paths = []
        self.shares = []
        self.fanout = [0.0, 0.0]
        self.folios = []


class _Fail(Exception):
    pass


class _Refuse(_Fail):
    """A record that cannot be real: the reader refuses the file with a clear error text
    ("Corrupt layout: record <type>: ...")."""


class Prefix:
    """An expected text known only by its beginning."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return "Prefix(%r)" % self.text


class _Cursor:
    """Reads fields; a field cut by the end of the file reads as zero."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def _take(self, n, fmt):
        if self.left() < n:
            self.pos = len(self.data)
            return 0
        v = struct.unpack_from(fmt, self.data, self.pos)[0]
        self.pos += n
        return v

    def i32(self):
        return self._take(4, "<i")

    def f64(self):
        return float(self._take(8, "<d"))

    def d4(self):
        return [self.f64() for _ in range(4)]

    def count(self, unit):
        n = self.i32()
        if n < 0 or n * unit > self.left():
            raise _Refuse()
        return n

    def string(self, bound=None):
        n = self.count(1)
        s = self.data[self.pos:self.pos + n]
        self.pos += n
        return s if bound is None else s[:bound]


def _finite(*vals):
    return all(math.isfinite(v) for v in vals)


def _clamp(v, hi):
    return 0.0 if v < 0.0 else hi if v > hi else v


def _c_mod(a, b):
    return int(math.fmod(a, b))


def separation_letter_of(path):
    last = path[-1:]
    ch = path[-2:-1] if last in (b"x", b"X") else last
    return ch.upper()


def spot_name_from_path(path):
    if b"." not in path:
        return b""
    base = path[:path.rindex(b".")].replace(b"/", b"\\")
    if b"\\" not in base:
        return b""
    folder, title = base.rsplit(b"\\", 1)
    if b"\\" not in folder:
        return b""
    name = folder.rsplit(b"\\", 1)[1]
    if not name or not title.startswith(name):
        return b""
    return title[len(name) + 1:]


def map_mac_path(path, mac_path, win_path):
    if lower(path[:len(mac_path)]) != lower(mac_path):
        return path
    w = win_path.replace(b"/", b"\\")
    if not w.endswith(b"\\"):
        w += b"\\"
    return (w + path[len(mac_path):].replace(b":", b"\\"))[:255]


def get_share_path(server, share, env):
    for name, path in env.shares.get(server.upper(), []):
        if lower(name) == lower(share):
            return path
    return None


def _drive_table(env):
    """The application's table of this computer's network drives."""
    table = {}
    for letter, net in env.connections:
        parts = net[2:].split(b"\\", 1)
        if not net.startswith(b"\\\\") or len(parts) < 2:
            continue
        server, rest = parts
        share, _, tail = rest.partition(b"\\")
        local = get_share_path(server, share, env)
        table[letter.upper()] = (server, local if local is not None else share + b"\\" + tail)
    return table


def unc_to_local_path(net, env):
    j = net.find(b"\\", 2)
    if j < 0:
        return None
    k = net.find(b"\\", j + 1)
    if k < 0:
        return None
    server, share, rest = net[2:j], net[j + 1:k], net[k + 1:]
    local = get_share_path(server, share, env)
    if local is None:
        return None
    server_local = local + (b"" if local.endswith(b"\\") else b"\\") + rest
    if lower(server) == lower(env.computer):
        return server_local
    table = _drive_table(env)
    for letter in sorted(table):
        srv, prefix = table[letter]
        if lower(srv) == lower(server) and lower(server_local[:len(prefix)]) == lower(prefix):
            return letter + b":\\" + server_local[len(prefix):]
    return None


def map_stored_path(stored, drives, env):
    """-> (usable, stored, network, went through the drive table)."""
    stored = stored.replace(b"/", b"\\")
    if b":" not in stored:
        return stored, stored, stored, False
    usable = stored
    i = stored.index(b":")
    letter = stored[i - 1:i].upper() if i > 0 else b""
    if not (len(letter) == 1 and b"A" <= letter <= b"Z") or not drives.get(letter):
        return usable, stored, stored, False
    network = (drives[letter] + stored[i + 1:])[:255]
    if env.use_unc == 1:
        usable = network
    elif env.use_unc == 0:
        local = unc_to_local_path(network, env)
        if local is not None:
            usable = local[:255]
    return usable, stored, network, True


def load_share_table(computer, env):
    return [(n.upper(), p.upper()) for n, p in env.shares.get(computer.upper(), [])
            if not n.endswith(b"$")]


def _scan_ints(text, count):
    vals = []
    for m in re.finditer(rb"\s*([+-]?\d+)(,|$)", text):
        vals.append(int(m.group(1)))
        if m.group(2) != b"," or len(vals) == count:
            break
    return vals


class ReadResult:
    def __init__(self):
        self.layout = Layout()
        self.ok = 1
        self.after_failure = None    # FoliosAfterFailure when the loop stopped
        self.dont_care = set()
        self.error_prefix = None     # the error text's beginning when a record was refused


def read(data, path, env):
    """Model of CPlyLayout::Read; data is None for a missing file."""
    res = ReadResult()
    L = res.layout
    if data is None or len(data) < 4:
        res.ok = 0
        return res
    c = _Cursor(data)
    mac = data[:4] == b"ZMEM"
    c.pos = 4
    if mac:
        mac_path, win_path = env.mac or (b"", b"")
        if not mac_path.endswith(b":"):
            mac_path += b":"
    if c.left() < 4:
        res.ok = 0
        return res
    version = c.i32()
    if (version & 0xFFFF) >= 1296:
        if c.left() < 4:
            res.ok = 0
            return res
        check = c.i32()
        if not 256 <= check <= 288:
            res.ok = 0
            return res
    L.version = version
    L.file_path = path

    st = {"counter": 0, "cur": None, "open": False}

    def close_folio():
        n = st["counter"]
        if n < 20 and not L.folio_names[n]:
            L.folio_names[n] = b"Folio%d" % n
        L.folios.append(st["cur"])
        st["counter"] += 1
        st["open"] = False

    partial = False
    try:
        while c.left() >= 4:
            partial = False
            t = c.i32()
            if t in ITEM_TYPES and st["cur"] is None:
                raise _Refuse()
            if t == 0:
                vals = [c.f64() for _ in range(4)]
                ints = [c.i32(), c.i32()]
                if not _finite(*vals):
                    res.dont_care |= {"folio_width", "folio_height",
                                      "folio_resolution", "folio_ruling"}
                    raise _Refuse()
                if st["open"]:
                    close_folio()
                st["cur"] = [dict(type=0, width=vals[0], height=vals[1], resolution=vals[2],
                                  ruling=vals[3], i1=ints[0], i2=ints[1])]
                L.folio = vals
                st["open"] = True
            elif t == 1:
                if st["open"]:
                    close_folio()
            elif t in ITEM_TYPES:
                partial = True
                item = _read_item(t, c, L, env, mac and (mac_path, win_path))
                if item is not None:
                    st["cur"].append(item)
            elif t == 7:
                drive, name = c.string(), c.string()
                letter = drive[:1].upper()
                if not (len(letter) == 1 and b"A" <= letter <= b"Z"):
                    raise _Refuse()
                if len(name) >= 3:
                    L.drives[letter] = name
            elif t == 9:
                name = c.string()
                if st["counter"] < 20:
                    L.folio_names[st["counter"]] = name
            elif t == 12:
                L.writing_computer = c.string()
                L.shares += load_share_table(L.writing_computer, env)
            elif t in (13, 29, 31, 32):
                attr = {13: "text13", 29: "proof_calibration", 31: "separation_name",
                        32: "text32"}[t]
                setattr(L, attr, c.string())
            elif t in (14, 15, 35):
                setattr(L, "flag%d" % t, 1)
            elif t == 27:
                L.value27 = c.f64()
            elif t == 40:
                L.value40 = c.i32()
            elif t == 33:
                slot, value = c.i32(), c.i32()
                if 0 < slot < 16:
                    L.ink_slots[slot] = value
                    L.ink_set[slot] = 1
                    L.ink_slot_flag = 1
            elif t == 34:
                L.rotation_sense = c.f64()
                if L.rotation_sense > 1.0:
                    raise _Fail()
            elif t in JOB_TEXT_INDEX:
                L.job_texts[JOB_TEXT_INDEX[t]] = c.string(127)
            elif t == 46:
                L.alt_paths.append([c.string(255), c.string(255)])
            elif t in (47, 65):
                c.i32()
            elif t == 66:
                c.string()
                c.string()
            elif t in (49, 50, 51, 52):
                axis = 0 if t in (49, 51) else 1
                L.fanout[axis] = c.f64() - 100.0
                if not -50.0 <= L.fanout[axis] <= 50.0:
                    L.error_text = b"Error: X-FanOut illegal" if axis == 0 else \
                        b"Error: Y-FanOut illegal"
                    res.ok = 0
                c.f64()
            elif t == 67:
                for _ in range(c.count(20)):
                    L.colour_table.append(c.string())
                    for _ in range(4):
                        c.i32()
            else:
                L.error_text = b"Unknown type"
                raise _Fail()
    except _Fail as failure:
        res.ok = 0
        if isinstance(failure, _Refuse):
            res.error_prefix = "Corrupt layout: record %d: " % t
        cur = st["cur"]
        cur_index = None
        if cur is not None:
            cur_index = len(L.folios) if st["open"] else len(L.folios) - 1
        res.after_failure = FoliosAfterFailure(
            [list(f) for f in L.folios], list(cur) if st["open"] else None,
            cur_index, partial)
    else:
        if st["open"]:
            L.folios.append(st["cur"])
            res.ok = 0
    apply_alternate_paths(L)
    return res


def _read_item(t, c, L, env, mac):
    W, H = L.folio[0], L.folio[1]

    def colour():
        if t in COLOURED:
            L.colour_number_flag = 1
            return c.i32() & 0xFFFF
        return 0

    if t in IMAGE_TYPES:
        stored = c.string(255)
        rect1, rect2 = c.d4(), c.d4()
        word = c.i32()
        rot, flags = word & 0xFFFF, (word >> 28) & 7
        if L.rotation_sense >= 1:
            rot = _c_mod(360 - rot, 360)
        col = colour()
        if not _finite(*rect1, *rect2):
            return None
        if mac:
            stored = map_mac_path(stored, *mac)
        if not L.colour_number_flag:
            letter = separation_letter_of(stored)
            if not L.letter:
                L.letter = letter
            elif L.letter != letter:
                L.letter = b"X"
            if L.letter == b"S":
                spot = spot_name_from_path(stored)
                if not L.spot_name:
                    L.spot_name = spot
                elif spot != L.spot_name:
                    L.letter = b"X"
        elif 5 <= col <= 15 and not L.spot_names[col]:
            L.spot_names[col] = spot_name_from_path(stored)
        usable, stored, network, mapped = map_stored_path(stored, L.drives, env)
        if not mapped and env.use_unc == 1:
            for name, local in L.shares:
                at = stored.find(local) if local else -1
                if at >= 0:
                    usable = network = (b"//" + L.writing_computer + b"\\" + name + b"\\"
                                        + stored[at + len(local):])[:255]
                    break
        if t in PAGE_TYPES and L.cv4 == [-1, -1, -1, -1]:
            text = env.inf.get(norm_path(network + b".inf"))
            if text is not None:
                for i, v in enumerate(_scan_ints(text[:127], 4)):
                    L.cv4[i] = v
        return dict(type=t, usable_path=usable, network_path=network, stored_path=stored,
                    contone_path=b"", proof_path=b"", rect1=rect1, rect2=rect2,
                    rotation=rot, colour=col, flags=flags, alt_path=b"")
    if t in (3, 17):
        x0, y0, x1, y1, tint, width = [c.f64() for _ in range(6)]
        col = colour()
        if not _finite(x0, y0, x1, y1, tint, width):
            return None
        x0, x1, y0, y1 = _clamp(x0, W), _clamp(x1, W), _clamp(y0, H), _clamp(y1, H)
        if width < 0 or width > min(W, H):
            width = 0.0
        if x0 == x1 and y0 == y1:
            return None
        return dict(type=t, x0=x0, y0=y0, x1=x1, y1=y1, tint=tint, width=width, colour=col)
    if t in (4, 18):
        x0, y0, x1, y1, tint = [c.f64() for _ in range(5)]
        col = colour()
        if not _finite(x0, y0, x1, y1, tint):
            return None
        x0, x1, y0, y1 = _clamp(x0, W), _clamp(x1, W), _clamp(y0, H), _clamp(y1, H)
        if x0 == x1 or y0 == y1:
            return None
        return dict(type=t, x0=x0, y0=y0, x1=x1, y1=y1, tint=tint, colour=col)
    if t in (8, 20, 5, 19, 26):
        vals = [c.f64() for _ in range(5 if t in (8, 20) else 4)]
        col = colour()
        if not _finite(*vals):
            return None
        if vals[2] < 0 or vals[2] > W or vals[2] > H:
            return None
        item = dict(type=t, x=vals[0], y=vals[1], diameter=vals[2], tint=vals[3])
        if t in (8, 20):
            item["width"] = vals[4]
        item["colour"] = col
        return item
    if t in (6, 22, 24, 25):
        font = c.string(131)
        size, x, y = c.f64(), c.f64(), c.f64()
        text = c.string(255)
        box, mode = [0.0] * 4, 0
        if t in (24, 25):
            box, mode = c.d4(), c.i32()
        col = colour()
        if not _finite(size, x, y, *box):
            return None
        return dict(type={6: 24, 22: 25}.get(t, t), font=font, size=size, x=x, y=y,
                    text=text, box=box, mode=mode, colour=col)
    if t in (11, 21):
        mode, tint, width = c.i32(), c.f64(), c.f64()
        points = [c.f64() for _ in range(c.count(8))]
        col = colour()
        if not _finite(tint, width, *points):
            return None
        return dict(type=t, mode=mode, tint=tint, width=width, points=points, colour=col)
    raise AssertionError(t)


def apply_alternate_paths(L):
    for stored, replacement in L.alt_paths:
        for folio in L.folios:
            for item in folio:
                if item["type"] in PAGE_TYPES and lower(item["usable_path"]) == lower(stored):
                    item["alt_path"] = replacement[:259]


# ---------------------------------------------------------------- queries

def item_colour(item):
    return 0 if item["type"] in (0, 26) else item.get("colour", 0)


def colour_number_name(L, n):
    if n in (1, 2, 3):
        return (b"Cyan", b"Magenta", b"Yellow")[n - 1]
    if 5 <= n <= 15:
        return L.spot_names[n]
    return b"Black"


def colour_names(L, folios):
    if L.colour_table:
        return b",".join(L.colour_table)
    names = []
    for folio in folios:
        for item in folio:
            if item["type"] in (0, 26):
                continue   # folio headers and white circles carry no colour
            n = colour_number_name(L, item_colour(item))
            if lower(n) not in [lower(x) for x in names]:
                names.append(n)
    return b",".join(names)


def separation_name(L):
    if L.separation_name:
        return L.separation_name
    return {b"C": b"Cyan", b"M": b"Magenta", b"Y": b"Yellow", b"K": b"Black",
            b"S": L.spot_name}.get(L.letter, b"Composite")


def count_images(folios):
    return sum(1 for f in folios for it in f if it["type"] in PAGE_TYPES)


# ---------------------------------------------------------------- JSON

def _j(v):
    if isinstance(v, bytes):
        return v.decode("latin-1")
    if isinstance(v, list):
        return [_j(x) for x in v]
    if isinstance(v, tuple):
        return [_j(x) for x in v]
    if isinstance(v, dict):
        return {k: _j(x) for k, x in v.items()}
    return v


def layout_json(res, path_forms):
    """The JSON `ply_tool dump` must print for this read result.

    path_forms: the forms under which the file path may be kept.
    """
    L = res.layout
    out = {
        "ok": res.ok,
        "error_text": L.error_text,
        "version": L.version,
        "file_path": AnyOf([_j(p) for p in path_forms]) if L.file_path else "",
        "writing_computer": L.writing_computer,
        "text13": L.text13,
        "text32": L.text32,
        "proof_calibration": L.proof_calibration,
        "separation_name": L.separation_name,
        "flag14": L.flag14, "flag15": L.flag15, "flag35": L.flag35,
        "folio_width": L.folio[0], "folio_height": L.folio[1],
        "folio_resolution": L.folio[2], "folio_ruling": L.folio[3],
        "drives": {k.decode(): v for k, v in L.drives.items() if v},
        "folio_names": {str(i): n for i, n in enumerate(L.folio_names) if n},
        "colour_number_flag": L.colour_number_flag,
        "separation_letter": L.letter,
        "spot_name": L.spot_name,
        "value27": L.value27,
        "rotation_sense": L.rotation_sense,
        "value40": L.value40,
        "ink_slots": {str(i): L.ink_slots[i] for i in range(16) if L.ink_set[i]},
        "ink_slot_flag": L.ink_slot_flag,
        "spot_names": {str(i): n for i, n in enumerate(L.spot_names) if n},
        "colour_table": list(L.colour_table),
        "color_value4": list(L.cv4),
        "job_texts": list(L.job_texts),
        "alternate_paths": [list(p) for p in L.alt_paths],
        "shares": [list(s) for s in L.shares],
        "fanout_x": L.fanout[0], "fanout_y": L.fanout[1],
        "separation_name_derived": separation_name(L),
        "colour_names": colour_names(L, L.folios),
        "image_count": count_images(L.folios),
        "folios": L.folios,
    }
    out = {k: (v if isinstance(v, (AnyOf, DontCare)) else _j(v)) for k, v in out.items()}
    for k in res.dont_care:
        out[k] = DontCare()
    if res.error_prefix is not None:
        out["error_text"] = Prefix(res.error_prefix)
    if res.after_failure is not None:
        f = res.after_failure
        out["folios"] = FoliosAfterFailure(_j(f.closed),
                                           None if f.open_items is None else _j(f.open_items),
                                           f.cur_index, f.partial)
        # Counted over whatever folios the reader kept.
        out["colour_names"] = DerivedFromFolios(lambda fs: _j(colour_names(L, _b(fs))))
        out["image_count"] = DerivedFromFolios(lambda fs: count_images(fs))
    return out


def _b(v):
    """JSON folios back to the model's bytes form (only the fields queries use)."""
    return [[dict(it) for it in f] for f in v]


class DerivedFromFolios:
    """A query result computed from the folios the reader actually kept."""

    def __init__(self, fn):
        self.fn = fn

    def __repr__(self):
        return "<derived from the folios>"


# ---------------------------------------------------------------- writer

def write(L, env):
    """Model of CPlyLayout::Write: (header, records) it must produce.

    Changes L like the writer does (stored paths '/' -> '\\', rotations
    reversed when the rotation sense is 1 or more).
    """
    header = {"magic": b"ZMEW", "version": L.version,
              "check": 256 if (L.version & 0xFFFF) >= 1296 else None}
    recs = [dict(type=0, width=L.folio[0], height=L.folio[1], resolution=L.folio[2],
                 ruling=L.folio[3], i1=0, i2=0)]
    for letter, net in sorted(env.connections, key=lambda x: x[0].upper()):
        if net:
            recs.append(dict(type=7, drive=letter.upper()[:1] + b":", name=net))
    if L.value27 > 0:
        recs.append(dict(type=27, value=L.value27))
    recs.append(dict(type=12, text=env.computer[:15]))
    if L.proof_calibration:
        recs.append(dict(type=29, text=L.proof_calibration))
    recs.append(dict(type=35))
    if L.flag14:
        recs.append(dict(type=14))
    if L.ink_slot_flag:
        for i in range(16):
            if L.ink_set[i]:
                recs.append(dict(type=33, slot=i, value=L.ink_slots[i]))
    if L.rotation_sense >= 1:
        recs.append(dict(type=34, value=L.rotation_sense))
    if L.separation_name:
        recs.append(dict(type=31, text=L.separation_name))
    if L.text32:
        recs.append(dict(type=32, text=L.text32))
    for t in (43, 37, 44, 41):
        if L.job_texts[JOB_TEXT_INDEX[t]]:
            recs.append(dict(type=t, text=L.job_texts[JOB_TEXT_INDEX[t]]))
    for folio in L.folios:
        for it in folio:
            r = _item_record(it, L)
            if r is not None:
                recs.append(r)
    recs.append(dict(type=1))
    return header, recs


def _item_record(it, L):
    t = it["type"]
    coloured = t in COLOURED
    if t in IMAGE_TYPES:
        it["stored_path"] = it["stored_path"].replace(b"/", b"\\")
        if L.rotation_sense >= 1:
            it["rotation"] = _c_mod(360 - it["rotation"], 360)
        r = dict(type=t, path=it["stored_path"], rect1=list(it["rect1"]),
                 rect2=list(it["rect2"]), rotation=it["rotation"] & 0xFFFF)
    elif t in (3, 17):
        r = {k: it[k] for k in ("type", "x0", "y0", "x1", "y1", "tint", "width")}
    elif t in (4, 18):
        r = {k: it[k] for k in ("type", "x0", "y0", "x1", "y1", "tint")}
    elif t in (8, 20):
        r = {k: it[k] for k in ("type", "x", "y", "diameter", "tint", "width")}
    elif t in (5, 19, 26):
        r = {k: it[k] for k in ("type", "x", "y", "diameter", "tint")}
    elif t in (24, 25):
        r = {k: it[k] for k in ("type", "font", "size", "x", "y", "text", "box", "mode")}
    elif t in (6, 22):
        r = {k: it[k] for k in ("type", "font", "size", "x", "y", "text")}
    elif t in (11, 21):
        r = {k: it[k] for k in ("type", "mode", "tint", "width", "points")}
    else:
        return None
    if coloured:
        r["colour"] = it["colour"]
    return r
