"""A client of `kvx sim serve`'s socket port written from its public conventions
only: messages end in a line feed, a query's reply ends in a line feed, and a
definite-length block ("#<n><n digits><bytes>") is read by its length. It runs the
server, then asks for the identification, reads a refused command back from the
event queue, reads an ASCII and a 2-byte curve, writes a curve into a reference and
reads it back. Standard library only.

    python3 socket_client.py PATH/TO/kvx
"""

import signal
import socket
import struct
import subprocess
import sys

PATIENCE = 10.0  # seconds


class Instrument:
    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        self.pending = b""

    def write(self, message):
        data = message if isinstance(message, bytes) else message.encode("ascii")
        self.connection.sendall(data + b"\n")

    def _take(self, count):
        while len(self.pending) < count:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise AssertionError("the server closed the connection")
            self.pending += chunk
        taken, self.pending = self.pending[:count], self.pending[count:]
        return taken

    def _line(self):
        while b"\n" not in self.pending:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise AssertionError("the server closed the connection")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line

    def query(self, message):
        self.write(message)
        return self._line().decode("ascii")

    def query_block(self, message):
        """The data bytes of a definite-length block reply."""
        self.write(message)
        if self._take(1) != b"#":
            raise AssertionError("no block in the reply to " + message)
        digits = int(self._take(1))
        length = int(self._take(digits))
        data = self._take(length)
        if self._take(1) != b"\n":
            raise AssertionError("the block of " + message + " does not end in a line feed")
        return data


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def expect(got, wanted, what):
    check(got == wanted, "%s: got %r, wanted %r" % (what, got, wanted))


def run(scope):
    # Identification, in both of the family's forms.
    expect(scope.query("*IDN?"), "ORN,KVX 920,0,V2.1", "*IDN?")
    expect(scope.query("ID?"), "ID ORN/KVX 920,V2.1", "ID?")
    scope.write("header off;*CLS")

    # A refused command changes nothing and is read back from the event queue.
    scope.write("data:source CH2")
    scope.write("data:source CH9")
    expect(scope.query("data:source?"), "CH2", "the source after a refused one")
    expect(scope.query("*ESR?"), "16", "the execution error bit")
    expect(scope.query("EVMSG?"),
           "241,\"Hardware missing; DATA:SOURCE: no CH9 on the kvx920\"",
           "the refusal from the event queue")
    expect(scope.query("EVENT?"), "0", "the queue once read")

    # The same curve as ASCII numbers and as 2-byte points in both byte orders.
    scope.write("data:source CH1;encdg ascii;width 1;start 1;stop 99000")
    points = int(scope.query("wfmpre:CH1:nr_pt?"))
    levels = [int(value) for value in scope.query("curve?").split(",")]
    expect(len(levels), points, "ASCII points")
    check(min(levels) < 0 < max(levels), "the sine of CH1 goes both ways")
    for encoding, order in (("ribinary", ">"), ("sribinary", "<")):
        scope.write("data:encdg %s;width 2" % encoding)
        data = scope.query_block("curve?")
        values = struct.unpack("%s%dh" % (order, points), data)
        expect([value >> 8 for value in values], levels, "2-byte points, " + encoding)
        expect(scope.query("wfmpre:byt_nr?;byt_or?"), "2;" + ("MSB" if order == ">" else "LSB"),
               "the preamble of " + encoding)

    # A curve written into a reference as positive 2-byte points, LSB first, read back.
    written = [(i * 7) % 256 - 128 for i in range(1000)]
    scope.write("allocate:waveform:REF1 1000;:data:target REF1;encdg srpbinary;width 2;start 1")
    body = struct.pack("<1000H", *[(level + 128) * 256 for level in written])
    scope.write(b"CURVE #" + str(len(str(len(body)))).encode() + str(len(body)).encode() + body)
    scope.write("data:source REF1;encdg ascii;width 1")
    expect([int(value) for value in scope.query("curve?").split(",")], written, "the reference read back")
    scope.write("data:encdg ribinary;width 1")
    expect(struct.unpack(">1000b", scope.query_block("curve?")), tuple(written), "the reference as bytes")

    expect(scope.query("*ESR?;ALLEV?"), "0;0,\"No events to report - queue empty\"", "no event left")


def main():
    kvx = sys.argv[1]
    server = subprocess.Popen([kvx, "--model", "kvx920", "sim", "serve", "--listen", "127.0.0.1:0",
                               "--socket-listen", "127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
    try:
        ports = dict(server.stdout.readline().split() for _ in range(2))
        check("socket" in ports, "no socket port line: %r" % ports)
        scope = Instrument(int(ports["socket"].rsplit(":", 1)[1]))
        run(scope)
        scope.connection.close()
    finally:
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=PATIENCE)
    expect(status, 0, "the server's exit status")
    print("socket client: all checks passed")


if __name__ == "__main__":
    main()
