#!/usr/bin/python3
"""A bounded soak of kill -9: `kvx sim serve --sim-state DIR` kept busy by a client on
loopback that sends curves into the references (each confirmed by *OPC?, which saves)
and changes settings between them, killed with SIGKILL at a random moment, 100 times
over the same folder. After every kill the next server must load the folder (it does
not start on a state it cannot read), and what the last *OPC? confirmed must be there;
the hidden temporaries a kill leaves never pile up, and once a save has run after the
last kill none is left.

    /usr/bin/python3 tests/kill_soak.py KVX [KILLS] [SEED]   (default 100 kills)"""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LENGTHS = (500, 1000, 2500)
REFERENCES = ("REF1", "REF2", "REF3", "REF4")


def start(kvx, folder):
    server = subprocess.Popen([kvx, "--sim-state", folder, "--lock-wait", "5", "sim", "serve",
                               "--listen", "127.0.0.1:0", "--socket-listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines = [server.stdout.readline().decode() for _ in range(2)]
    if not all(lines):
        server.wait(timeout=10)
        raise AssertionError("the server did not start on the folder: " + server.stderr.read().decode())
    port = int(lines[1].split()[1].rsplit(":", 1)[1])
    return server, port


def curve(length, seed):
    return bytes((i * seed) % 256 for i in range(length))


def line(client):
    data = b""
    while not data.endswith(b"\n"):
        chunk = client.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def busy(port, rng, confirmed, inflight, stop):
    """Sends until the server dies; `confirmed` holds the last curve of each reference
    that *OPC? said 1 for, `inflight` the one sent and not yet confirmed, which a save
    may or may not have kept."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
            client.sendall(b"header off\n")
            while not stop.is_set():
                reference, length, seed = rng.choice(REFERENCES), rng.choice(LENGTHS), rng.randrange(1, 250)
                levels = curve(length, seed)
                inflight[:] = [reference, levels]
                digits = str(len(levels)).encode()
                client.sendall(b"allocate:waveform:%s %d;:data:target %s;:CURVE #%d%s%s;:acq:mode %s;*OPC?\n" % (
                    reference.encode(), length, reference.encode(), len(digits), digits, levels,
                    rng.choice((b"sample", b"envelope", b"average"))))
                if line(client) != b"1\n":
                    raise AssertionError("*OPC? did not say 1")
                confirmed[reference] = levels
                inflight.clear()
    except (ConnectionError, OSError):
        pass


def fetch(port, reference, length):
    """The reference's curve as the scope gives it back (its block's bytes)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
        client.sendall(b"header off;:data:source %s;:data:start 1;:data:stop %d;:CURVE?\n" % (reference.encode(), length))
        data = b""
        while len(data) < 2 or len(data) < 2 + (data[1] - ord("0")) or not block_whole(data):
            chunk = client.recv(65536)
            if not chunk:
                break
            data += chunk
        digits = data[1] - ord("0")
        return data[2 + digits:2 + digits + int(data[2:2 + digits])]


def block_whole(data):
    digits = data[1] - ord("0")
    return len(data) >= 2 + digits + int(data[2:2 + digits]) + 1


def hidden(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith(".") and name != ".lock")


def main():
    kvx = sys.argv[1]
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 26)
    folder = tempfile.mkdtemp(prefix="kvx-kill-soak-")
    confirmed, inflight = {}, []
    most_hidden = 0
    server = None
    try:
        for kill in range(kills):
            server, port = start(kvx, folder)
            if inflight:
                reference, levels = inflight
                if fetch(port, reference, len(levels)) == levels:
                    confirmed[reference] = levels  # saved before the kill, though not confirmed
                inflight.clear()
            for reference, levels in confirmed.items():
                if fetch(port, reference, len(levels)) != levels:
                    raise AssertionError(f"kill {kill}: {reference} is not the curve *OPC? confirmed")
            stop = threading.Event()
            client = threading.Thread(target=busy, args=(port, rng, confirmed, inflight, stop))
            client.start()
            time.sleep(rng.uniform(0.01, 0.25))
            server.send_signal(signal.SIGKILL)
            server.wait(timeout=10)
            stop.set()
            client.join(timeout=10)
            server.stdout.close()
            server.stderr.close()
            most_hidden = max(most_hidden, len(hidden(folder)))
        # A save after the last kill leaves nothing hidden.
        server, port = start(kvx, folder)
        with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
            client.sendall(b"header off;:acq:mode sample;*OPC?\n")
            if line(client) != b"1\n":
                raise AssertionError("the last *OPC? did not say 1")
        server.send_signal(signal.SIGTERM)
        if server.wait(timeout=10) != 0:
            raise AssertionError("the last server did not end well: " + server.stderr.read().decode())
        left = hidden(folder)
        if left:
            raise AssertionError(f"hidden files left after the last save: {left}")
        if most_hidden > 6:
            raise AssertionError(f"up to {most_hidden} hidden files piled up between kills")
        print(f"kill soak: {kills} kills, every folder loaded with what *OPC? confirmed, "
              f"at most {most_hidden} hidden files between kills, none at the end")
    finally:
        if server and server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
