#!/usr/bin/env python3
"""Check of the Varnhold client against an independent Python peer.

    check_varnhold.py --probe build/release/engine/jobs/tests/varnhold_probe

Each case starts the probe program (the client's start-up, link and orderly
close) against a peer on 127.0.0.1 and plays the server's side.  Exit 0 when
every case passes, 1 otherwise.
"""

import argparse
import os
import socket
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import varnholdfmt as V  # noqa: E402
from varnhold_peer import Peer, PeerError  # noqa: E402

USER = b"WS7"
RUN_TIMEOUT = 30


class Probe:
    def __init__(self, path, port, address=""):
        self.proc = subprocess.Popen([path, "1", str(port), USER.decode(), address],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(self):
        try:
            out, err = self.proc.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise PeerError("the probe did not end")
        return self.proc.returncode, out.decode("latin-1"), err.decode("latin-1")


def login(peer):
    peer.accept()
    peer.expect(V.HELLO, userName=USER, program=b"", target=b"", text=b"")
    peer.send_packet(V.LOGIN_REQUEST)
    peer.expect(V.LOGIN, program=b"Tovrane", userName=USER)
    peer.expect(V.LOG, program=b"Tovrane", userName=USER, target=USER, text=b"Tovrane Login")


def hold_check(user, program, text=b"hold_check"):
    return V.encode(*V.COMMAND, program=program, userName=user, text=text)


def expect_reply(peer, user, program):
    peer.expect(V.COMMAND, program=program, userName=USER, target=user, text=b"hold_complete")


def case_commands_and_name_clash(probe_path):
    peer = Peer()
    try:
        probe = Probe(probe_path, peer.port)
        login(peer)
        # One command in three pieces.
        peer.send_in_pieces(hold_check(b"OPERATOR1", b"WORKFLOW", b"hold_check J1 J2"),
                            [5, 600])
        expect_reply(peer, b"OPERATOR1", b"WORKFLOW")
        # Three packets in one write, the last one cut in two.
        data = (hold_check(b"OP2", b"PRG2") +
                hold_check(b"OP3", b"PRG3", b"polling_start now") +
                hold_check(b"OP4", b"PRG4"))
        peer.send_in_pieces(data, [V.SIZE * 2 + 100])
        expect_reply(peer, b"OP2", b"PRG2")
        expect_reply(peer, b"OP4", b"PRG4")
        peer.expect_quiet()
        # The name is in use: logged out, the program closes in order (no logout).
        peer.send_packet(V.NAME_IN_USE)
        peer.expect(V.LOG, program=b"Tovrane", userName=USER, target=USER,
                    text=b"Tovrane Shutdown")
        peer.expect_end()
        code, out, err = probe.finish()
        errors = []
        if code != 0 or "close: orderly" not in out or "exit: 0" not in out:
            errors.append("exit %d, output %r" % (code, out))
        if "User Name is overlap !" not in err:
            errors.append("no name clash box: %r" % err)
        return errors
    finally:
        peer.close()


def case_server_shutdown(probe_path):
    peer = Peer()
    try:
        # The address as the profile holds it: 127.0.0.1 as a signed number.
        probe = Probe(probe_path, peer.port, "2130706433")
        login(peer)
        peer.send_packet(V.SERVER_SHUTDOWN)
        peer.expect(V.LOG, text=b"Tovrane Shutdown")
        peer.expect(V.LOGOUT, program=b"Tovrane", userName=USER, target=b"", text=b"")
        peer.expect_end()
        code, out, err = probe.finish()
        errors = []
        if code != 0 or "close: orderly" not in out or "exit: 0" not in out:
            errors.append("exit %d, output %r" % (code, out))
        if "control center maybe shutdown !" not in err:
            errors.append("no shutdown box: %r" % err)
        return errors
    finally:
        peer.close()


def case_server_down(probe_path):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nobody listens there now
    code, out, err = Probe(probe_path, port).finish()
    errors = []
    if code != 0 or "startup: without server" not in out:
        errors.append("exit %d, output %r" % (code, out))
    if "Varnhold was down!  Workflow function was disabled" not in err or \
            "(answered 6)" not in err:
        errors.append("no prompt answered Yes: %r" % err)
    return errors


def case_codec_limits(_probe_path):
    errors = []
    p = V.encode(2, 37, program=b"P" * 30, text=b"x" * 2000)
    d = V.decode(p)
    if d["program"] != b"P" * 19 or d["text"] != b"x" * 1023:
        errors.append("cut fields %r" % d)
    for bad in (p[:-1], b"\xff" * V.SIZE):
        try:
            V.decode(bad)
            errors.append("accepted %r..." % bad[:16])
        except V.FormatError:
            pass
    return errors


CASES = [case_codec_limits, case_commands_and_name_clash, case_server_shutdown,
         case_server_down]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    failed = 0
    for case in CASES:
        try:
            errors = case(args.probe)
        except (PeerError, V.FormatError, OSError) as e:
            errors = ["%s: %s" % (type(e).__name__, e)]
            traceback.print_exc()
        print("%s %s" % ("ok  " if not errors else "FAIL", case.__name__))
        for e in errors:
            print("     " + e)
        failed += bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
