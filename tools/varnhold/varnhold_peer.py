#!/usr/bin/env python3
"""A Varnhold server peer on the loopback interface, for the client's checks.

It listens on 127.0.0.1 on a free port, accepts one client at a time and
exchanges whole packets (varnholdfmt) with it.  Every wait has a time bound.
"""

import socket
import time

import varnholdfmt as V

TIMEOUT = 10.0


class PeerError(AssertionError):
    pass


class Peer:
    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.settimeout(TIMEOUT)
        self.port = self.server.getsockname()[1]
        self.link = None
        self.buffer = b""

    def close(self):
        if self.link:
            self.link.close()
        self.server.close()

    def accept(self):
        self.link, _ = self.server.accept()
        self.link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.link.settimeout(TIMEOUT)

    def send(self, data):
        self.link.sendall(data)

    def send_packet(self, pair, **fields):
        self.send(V.encode(pair[0], pair[1], **fields))

    def send_in_pieces(self, data, cuts, pause=0.05):
        """`data` in pieces cut at the offsets `cuts`, with a pause between."""
        start = 0
        for cut in list(cuts) + [len(data)]:
            self.send(data[start:cut])
            start = cut
            time.sleep(pause)

    def receive(self, timeout=TIMEOUT):
        """The next whole packet, decoded; None when the client closed its side."""
        self.link.settimeout(timeout)
        while len(self.buffer) < V.SIZE:
            chunk = self.link.recv(4096)
            if not chunk:
                if self.buffer:
                    raise PeerError("the link ended inside a packet (%d bytes)" %
                                    len(self.buffer))
                return None
            self.buffer += chunk
        data, self.buffer = self.buffer[:V.SIZE], self.buffer[V.SIZE:]
        return V.decode(data)

    def expect(self, pair, **fields):
        p = self.receive()
        if p is None:
            raise PeerError("the link ended; expected %r %r" % (pair, fields))
        if (p["type"], p["code"]) != pair:
            raise PeerError("got packet %d/%d, expected %d/%d: %r" %
                            (p["type"], p["code"], pair[0], pair[1], p))
        for name, value in fields.items():
            if p[name] != value:
                raise PeerError("%d/%d: %s is %r, expected %r" %
                                (pair[0], pair[1], name, p[name], value))
        return p

    def expect_quiet(self, timeout=0.3):
        """Nothing arrives for `timeout` seconds."""
        try:
            p = self.receive(timeout)
        except socket.timeout:
            return
        raise PeerError("expected nothing, got %r" % (p,))

    def expect_end(self):
        p = self.receive()
        if p is not None:
            raise PeerError("expected the end of the link, got %r" % (p,))
