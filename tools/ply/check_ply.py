#!/usr/bin/env python3
"""Interop check of the PLY reader and writer against an independent model.

    check_ply.py --tool build/release/tools/ply_tool --work /tmp/plycheck [--case NAME ...]

For every fixture case: set up a machine (program profile, platform settings,
page-information files) in WORK/<case>, run `ply_tool dump` (or `rewrite`),
and compare its JSON with what the layout reader must give.  For rewrite
cases also decode the written file, compare its records with what the layout
writer must produce, and read the written file back with `ply_tool dump`.
Exit 0 when every case passes, 1 otherwise, 2 when the tool is missing.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import make_fixtures as F  # noqa: E402
import plyfmt as P  # noqa: E402
import plymodel as M  # noqa: E402


# ---------------------------------------------------------------- comparing

def _num(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _same_num(a, b):
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


def diff(exp, act, where="", root_act=None):
    """Differences between an expected and an actual JSON value, as lines."""
    if isinstance(exp, M.DontCare):
        return []
    if isinstance(exp, M.Prefix):
        if isinstance(act, str) and act.startswith(exp.text):
            return []
        return ["%s: expected a text beginning %r, got %r" % (where, exp.text, act)]
    if isinstance(exp, M.AnyOf):
        if any(not diff(o, act, where, root_act) for o in exp.options):
            return []
        return ["%s: expected %r, got %r" % (where, exp, act)]
    if isinstance(exp, M.DerivedFromFolios):
        folios = (root_act or {}).get("folios")
        return diff(exp.fn(folios) if isinstance(folios, list) else exp, act, where, root_act)
    if isinstance(exp, M.FoliosAfterFailure):
        return _diff_folios_after_failure(exp, act, where)
    if _num(exp) and _num(act):
        return [] if _same_num(exp, act) else ["%s: expected %r, got %r" % (where, exp, act)]
    if isinstance(exp, dict) and isinstance(act, dict):
        out = []
        for k in exp:
            if k not in act:
                out.append("%s.%s: missing (expected %r)" % (where, k, exp[k]))
            else:
                out += diff(exp[k], act[k], "%s.%s" % (where, k), root_act)
        for k in act:
            if k not in exp:
                out.append("%s.%s: not expected (got %r)" % (where, k, act[k]))
        return out
    if isinstance(exp, list) and isinstance(act, list):
        if len(exp) != len(act):
            return ["%s: expected %d entries, got %d%s" % (where, len(exp), len(act),
                                                          _type_lists(exp, act))]
        out = []
        for i, (e, a) in enumerate(zip(exp, act)):
            out += diff(e, a, "%s[%d]" % (where, i), root_act)
        return out
    if type(exp) is type(act) and exp == act:
        return []
    return ["%s: expected %r, got %r" % (where, exp, act)]


def _types(v):
    if all(isinstance(x, dict) and "type" in x for x in v):
        return [x["type"] for x in v]
    if all(isinstance(x, list) for x in v):
        return [_types(x) for x in v]
    return None


def _type_lists(exp, act):
    te, ta = _types(exp), _types(act)
    if te is None or ta is None:
        return "\n      expected %r\n      got      %r" % (exp, act)
    return "\n      expected types %s\n      got types      %s" % (te, ta)


def _diff_folios_after_failure(exp, act, where):
    if not isinstance(act, list):
        return ["%s: expected folios, got %r" % (where, act)]
    for alt in exp.alternatives():
        if not diff(alt, act, where):
            return []
        # The item record the failure cut short may have left its item behind.
        if exp.partial and exp.cur_index is not None and len(alt) == len(act) \
                and exp.cur_index < len(act) and len(act[exp.cur_index]) == \
                len(alt[exp.cur_index]) + 1:
            trimmed = list(act)
            trimmed[exp.cur_index] = act[exp.cur_index][:-1]
            if not diff(alt, trimmed, where):
                return []
    best = min(exp.alternatives(), key=lambda a: abs(len(a) - len(act)))
    return ["%s (after the failure; the open folio may be missing):" % where] + \
        ["  " + d for d in diff(best, act, where)]


# ---------------------------------------------------------------- running

def parse_json(out):
    """The tool's JSON; strings carry bytes as latin-1, floats may be nan/inf."""
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError:
        text = out.decode("latin-1")
    try:
        return json.loads(text)
    except ValueError:
        pass
    res, i, in_str = [], 0, False
    while i < len(text):
        ch = text[i]
        if in_str:
            res.append(ch)
            if ch == "\\":
                res.append(text[i + 1])
                i += 1
            elif ch == '"':
                in_str = False
        elif ch == '"':
            in_str = True
            res.append(ch)
        else:
            for word, rep in (("-nan", "NaN"), ("nan", "NaN"), ("-inf", "-Infinity"),
                              ("inf", "Infinity")):
                if text.startswith(word, i) and not text[i - 1:i].isalpha():
                    res.append(rep)
                    i += len(word) - 1
                    break
            else:
                res.append(ch)
        i += 1
    return json.loads("".join(res))


class Failure(Exception):
    pass


def run_tool(tool, args, env):
    try:
        p = subprocess.run([tool] + args, env=env, capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        raise Failure("%s: timed out" % " ".join(args[:1]))
    if p.returncode != 0:
        raise Failure("%s: exit code %d\n      stderr: %s" % (
            args[0], p.returncode, p.stderr.decode("latin-1")[-800:].strip()))
    try:
        return parse_json(p.stdout)
    except ValueError as e:
        raise Failure("%s: output is not one JSON object (%s):\n      %s" % (
            args[0], e, p.stdout.decode("latin-1")[:800]))


def set_up(root, machine, data, name):
    shutil.rmtree(root, ignore_errors=True)
    for sub in ("win", "prog", "in", "out", "ripdata", "ripproofs", "jobs"):
        os.makedirs(os.path.join(root, sub))
    with open(os.path.join(root, "platform.ini"), "w", newline="") as f:
        f.write(machine.platform_ini())
    with open(os.path.join(root, "win", "tovra.ini"), "w", newline="") as f:
        f.write(machine.tovra_ini())
    for path, text in machine.inf_files().items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
    ply = os.path.join(root, "in", name + ".ply")
    if data is not None:
        with open(ply, "wb") as f:
            f.write(data)
    env = dict(os.environ)
    env.update(ZM_WINDOWS_DIR=os.path.join(root, "win"),
               ZM_PLATFORM_INI=os.path.join(root, "platform.ini"),
               ZM_PROGRAM_DIR=os.path.join(root, "prog"))
    return ply, env


def path_forms(linux, form):
    win = F.win_form(linux)
    arg = win if form == "windows" else linux
    return arg, [arg.encode(), (linux if form == "windows" else win).encode()]


def check_written(out_path, exp_header, exp_records):
    with open(out_path, "rb") as f:
        data = f.read()
    try:
        header, records = P.decode(data)
    except P.PlyError as e:
        return data, ["written file: does not decode: %s" % e]
    problems = diff(M._j(exp_header), M._j(header), "written.header")
    te, ta = [r["type"] for r in exp_records], [r["type"] for r in records]
    if te != ta:
        k = next((i for i, (a, b) in enumerate(zip(te, ta)) if a != b), min(len(te), len(ta)))
        problems.append("written records differ from record %d on:\n      expected types %s\n"
                        "      got types      %s" % (k, te, ta))
    else:
        for i, (e, a) in enumerate(zip(exp_records, records)):
            problems += diff(M._j(e), M._j(a), "written[%d] (type %d)" % (i, e["type"]))
    return data, problems


def check_case(tool, work, name):
    mode, form, machine, data = F.build(name, os.path.join(work, name))
    root = machine.root
    ply, env = set_up(root, machine, data, name)
    arg, forms = path_forms(ply, form)
    menv = machine.env()
    res = M.read(data, arg.encode(), menv)
    problems = []
    if mode == "dump":
        act = run_tool(tool, ["dump", arg], env)
        exp = M.layout_json(res, forms)
        return diff(exp, act, "dump", act)
    out = os.path.join(root, "out", name + ".ply")
    exp_header, exp_records = M.write(res.layout, menv)
    exp = M.layout_json(res, forms)
    exp["write_result"] = 0
    act = run_tool(tool, ["rewrite", arg, out], env)
    problems += diff(exp, act, "rewrite", act)
    if not os.path.exists(out):
        return problems + ["written file %s does not exist" % out]
    written, more = check_written(out, exp_header, exp_records)
    problems += more
    # The written file read back.
    out_arg, out_forms = path_forms(out, form)
    act2 = run_tool(tool, ["dump", out_arg], env)
    exp2 = M.layout_json(M.read(written, out_arg.encode(), menv), out_forms)
    problems += diff(exp2, act2, "reread", act2)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tool", required=True, help="path of ply_tool")
    ap.add_argument("--work", required=True, help="folder for the case environments")
    ap.add_argument("--case", action="append", help="run only this case (repeatable)")
    args = ap.parse_args()
    if not os.access(args.tool, os.X_OK):
        print("check_ply: no tool at %s" % args.tool, file=sys.stderr)
        return 2
    tool = os.path.abspath(args.tool)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    failed = []
    for name in args.case or F.names():
        try:
            problems = check_case(tool, work, name)
        except Failure as e:
            problems = [str(e)]
        if problems:
            failed.append(name)
            print("FAIL %s" % name)
            for p in problems:
                print("    " + p)
        else:
            print("ok   %s" % name)
    if failed:
        print("\n%d case(s) failed: %s" % (len(failed), " ".join(failed)))
        return 1
    print("\nall cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
